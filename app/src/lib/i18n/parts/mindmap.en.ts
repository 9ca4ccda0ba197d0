import type { Message } from '../types';

/** The English texts of the mind-map overlay; they load with it. */
export default {
  'mindmap.title': 'Mindmap',
  'mindmap.expandLevel': 'Expand to level {level}',
  'mindmap.expandAll': 'Expand all',
  'mindmap.fitToView': 'Fit to view',
  'mindmap.reset': 'Reset view',
  'mindmap.miniMap': 'Mini map',
  'mindmap.close': 'Close (Esc)',
} satisfies Record<string, Message>;

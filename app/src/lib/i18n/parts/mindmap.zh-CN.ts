import type { Translation } from '../types';
import type english from './mindmap.en';

/** The Chinese (Simplified) texts of the mind-map overlay. */
export default {
  'mindmap.title': '思维导图',
  'mindmap.expandLevel': '展开到第 {level} 级',
  'mindmap.expandAll': '全部展开',
  'mindmap.fitToView': '适应视图',
  'mindmap.reset': '重置视图',
  'mindmap.miniMap': '小地图',
  'mindmap.close': '关闭 (Esc)',
} satisfies Translation<typeof english>;

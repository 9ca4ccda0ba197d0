import type { Message } from '../types';

/** The English texts of plug-ins: their panels and commands and the shipped plug-ins’ names; they load with it. */
export default {
  'plugins.loading': 'Loading plug-ins…',
  'plugins.shipped.canvas.name': 'Canvas',
  'plugins.shipped.canvas.description':
    'Boards of cards and links (.canvas files), and a command that splits the selection into cards.',
  'plugins.shipped.kanban.name': 'Kanban',
  'plugins.shipped.kanban.description':
    'Boards of columns and cards (.kanban files), and a command that turns the selected lines into tasks.',
  'plugins.shipped.mindmap.name': 'Mind Map',
  'plugins.shipped.mindmap.description': "The document's headings as a nested outline, inserted at the cursor.",
  'plugins.loadFailed': 'The plug-in {name} could not be loaded.',
  'plugins.commandFailed': 'The command of {name} failed.',
  'plugins.commandOutdated':
    'The document changed where the command of {name} would have changed it while it ran: nothing was changed. Run it again.',
  'plugins.togglePanel': 'Toggle Panel: {name}',
} satisfies Record<string, Message>;

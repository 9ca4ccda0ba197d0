import type { Message } from '../types';

/** The English texts of what follows a move in the project; they load with it. */
export default {
  'moves.linksNotUpdated':
    'The links in {name} could not be updated after the move: pictures and files it names may not show.',
  'moves.linksChanged':
    '{name} changed on disk while its links were being updated after the move, so they were left as they were.',
  'moves.updatingLinks': 'Updating the links of {count} moved chapters…',
} satisfies Record<string, Message>;

// Telling the writer that the project's folder is not watched, loaded when
// that happens.

import type { NoticeStore } from '../notices/notices.svelte';

/** Shows, until dismissed, that changes made outside to `path` will not be seen, and why. */
export function tellUnwatched(notices: Pick<NoticeStore, 'show'>, path: string, error: unknown): void {
  console.error('Failed to start file watcher:', error);
  notices.show('tree.unwatched', { path }, error, { lasting: true });
}

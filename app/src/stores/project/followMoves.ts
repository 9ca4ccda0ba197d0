// What follows a move or a rename in the open project, loaded with the
// working layout where moves happen: the links of the chapters the entry
// holds are written anew (lib/files/movedLinks), an open chapter through its
// document and the tabs' save service, what could not be written is told,
// and the statistics name the chapters' new folders.

import { commands } from '../../lib/ipc/bindings';
import type { MovedLinksEnvironment } from '../../lib/files/movedLinks';
import { baseName } from '../../lib/files/paths';
import type { OpenDocument } from '../documents/documents.svelte';
import type { TabsStore } from '../documents/tabs.svelte';
import { errorText, type NoticeStore } from '../window/notices.svelte';
import type { PanelsContext } from '../window/context';
import type { FileOperations } from './fileOperations';
import type { FileTreeStore } from './fileTree.svelte';

/** From how many chapters the update of their links is shown while it runs. */
const LONG_RELINK = 20;

export interface FollowMoveParts {
  backend: MovedLinksEnvironment['backend'];
  tree: Pick<FileTreeStore, 'dirPath'>;
  tabs: Pick<TabsStore, 'documents' | 'saver'>;
  notices: NoticeStore;
}

/**
 * After the entry at `from` of the open project went to `to`: its chapters'
 * links lead where they led; what could not be written is told, never thrown.
 */
export async function followMove(parts: FollowMoveParts, from: string, to: string): Promise<void> {
  const projectDir = parts.tree.dirPath;
  if (projectDir === null) return;
  const { notices, tabs } = parts;
  // The Markdown reader loads only when something moves.
  const failures = await import('../../lib/files/movedLinks')
    .then(({ relinkMovedChapters }) =>
      relinkMovedChapters(
        {
          backend: parts.backend,
          document: (path) => tabs.documents.get(path),
          save: async (doc) => {
            const saved = await tabs.saver.save(doc as OpenDocument, { rename: false });
            // A file changed on disk meanwhile is asked about by the save's own question.
            return saved.ok || saved.conflict ? null : saved.error;
          },
          write: (path, text, version) => tabs.saver.writeText(path, text, version),
          working: (chapters) => {
            if (chapters < LONG_RELINK) return () => undefined;
            const notice = notices.show('moves.updatingLinks', { count: chapters }, undefined, { lasting: true });
            return () => notices.dismiss(notice);
          },
        },
        projectDir,
        from,
        to,
      ),
    )
    .catch((error: unknown) => [{ path: to, error: errorText(error) }]);
  for (const failure of failures) {
    const name = baseName(failure.path);
    if (failure.error === null) {
      notices.show('moves.linksChanged', { name });
    } else {
      console.error('[Move] Links not updated:', failure.path, failure.error);
      notices.show('moves.linksNotUpdated', { name }, failure.error);
    }
  }
}

/**
 * Has `operations` follow each move and rename of the window with
 * `followMove`, then `after` (the statistics panel loads again: a chapter's
 * row names its new folder). The working layout asks for it: a window shows
 * it before any move (zen mode, where the "Move to" palette still works, is
 * entered from it), and it stays for the window's life.
 */
export function followMoves(
  page: Pick<PanelsContext, 'fileTree' | 'tabsStore' | 'notices'>,
  operations: Pick<FileOperations, 'afterMove'>,
  after?: () => void,
): void {
  const parts = { backend: commands, tree: page.fileTree, tabs: page.tabsStore, notices: page.notices };
  operations.afterMove = async (from, to) => {
    await followMove(parts, from, to);
    after?.();
  };
}

// What follows a move or a rename in the open project, loaded with the
// working layout where moves happen: the links of the chapters the entry
// holds are written anew (lib/files/movedLinks), an open chapter through its
// document and the tabs' save service, what could not be written is told,
// and the statistics name the chapters' new folders. A move whose links are
// being written is noted in the project until they are, so that when the
// program stops half-way they are written at the project's next opening.

import { commands } from '../../lib/ipc/bindings';
import type { MovedLinksEnvironment } from '../../lib/files/movedLinks';
import { baseName, extensionPattern, isInsidePath, markdownExtensions, rebasePath } from '../../lib/files/paths';
import type { OpenDocument } from '../documents/documents.svelte';
import type { TabsStore } from '../documents/tabs.svelte';
import { errorText, type NoticeStore } from '../notices/notices.svelte';
import type { PanelsContext } from '../window/context';
import type { FollowedDocument } from './externalChanges.svelte';
import type { FileOperations } from './fileOperations';
import type { FileTreeStore } from './fileTree.svelte';

/** From how many chapters the update of their links is shown while it runs. */
const LONG_RELINK = 20;

type Answer<T> = Promise<{ status: 'ok'; data: T } | { status: 'error'; error: string }>;

export interface FollowMoveParts {
  backend: MovedLinksEnvironment['backend'] & {
    readDraftNote(projectDir: string, filePath: string): Answer<string | null>;
    writeDraftNote(projectDir: string, filePath: string, content: string): Answer<unknown>;
    deleteDraftNote(projectDir: string, filePath: string): Answer<null>;
  };
  tree: Pick<FileTreeStore, 'dirPath'>;
  tabs: Pick<TabsStore, 'documents' | 'saver'>;
  notices: NoticeStore;
}

/** The project's note (a draft note of the project folder) of the moves whose links are being written. */
const PENDING = '.~moved-links';

/** A move noted, its places from the project folder (which may itself move between sessions). */
interface PendingMove {
  from: string;
  to: string;
}

async function pendingMoves(parts: FollowMoveParts, projectDir: string): Promise<PendingMove[]> {
  const read = await parts.backend.readDraftNote(projectDir, `${projectDir}/${PENDING}`).catch(() => null);
  if (read?.status !== 'ok' || !read.data) return [];
  try {
    const moves: unknown = JSON.parse(read.data);
    if (!Array.isArray(moves)) return [];
    return moves.filter(
      (move): move is PendingMove =>
        typeof move?.from === 'string' && typeof move?.to === 'string' && move.from !== '' && move.to !== '',
    );
  } catch {
    return [];
  }
}

async function notePending(parts: FollowMoveParts, projectDir: string, moves: PendingMove[]): Promise<void> {
  const key = `${projectDir}/${PENDING}`;
  const { backend } = parts;
  await (
    moves.length === 0
      ? backend.deleteDraftNote(projectDir, key)
      : backend.writeDraftNote(projectDir, key, JSON.stringify(moves))
  ).catch(() => undefined);
}

const fromProject = (projectDir: string, path: string) => rebasePath(path, projectDir, '') ?? path;
const same = (a: PendingMove) => (b: PendingMove) => a.from === b.from && a.to === b.to;

/**
 * After the entry at `from` of the open project went to `to`: its chapters'
 * links lead where they led; what could not be written is told, never thrown.
 * The move is noted in the project while its links are written.
 */
export async function followMove(parts: FollowMoveParts, from: string, to: string): Promise<void> {
  const projectDir = parts.tree.dirPath;
  if (projectDir === null || !isInsidePath(from, projectDir) || !isInsidePath(to, projectDir)) return;
  const move = { from: fromProject(projectDir, from), to: fromProject(projectDir, to) };
  await notePending(parts, projectDir, [...(await pendingMoves(parts, projectDir)), move]);
  await relinkMove(parts, projectDir, from, to);
  await notePending(
    parts,
    projectDir,
    (await pendingMoves(parts, projectDir)).filter((noted) => !same(move)(noted)),
  );
}

/**
 * The moves of the open project whose links the program was writing when it
 * last stopped: their links are written now, in the order of the moves.
 */
export async function resumeMoves(parts: FollowMoveParts): Promise<void> {
  const projectDir = parts.tree.dirPath;
  if (projectDir === null) return;
  const moves = await pendingMoves(parts, projectDir);
  for (const move of moves) {
    const at = (path: string) => `${projectDir}/${path.replace(/^\/+/, '')}`;
    await relinkMove(parts, projectDir, at(move.from), at(move.to));
    await notePending(
      parts,
      projectDir,
      (await pendingMoves(parts, projectDir)).filter((noted) => !same(move)(noted)),
    );
  }
}

async function relinkMove(parts: FollowMoveParts, projectDir: string, from: string, to: string): Promise<void> {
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
  // One notice for each kind of failure, naming the first chapter and how many there were.
  const changed = failures.filter((failure) => failure.error === null);
  const failed = failures.filter((failure) => failure.error !== null);
  for (const failure of failed) console.error('[Move] Links not updated:', failure.path, failure.error);
  if (changed.length > 0) {
    const name = baseName(changed[0].path);
    if (changed.length === 1) notices.show('moves.linksChanged', { name });
    else notices.show('moves.linksChangedMany', { name, count: changed.length });
  }
  if (failed.length > 0) {
    const name = baseName(failed[0].path);
    if (failed.length === 1) notices.show('moves.linksNotUpdated', { name }, failed[0].error);
    else notices.show('moves.linksNotUpdatedMany', { name, count: failed.length }, failed[0].error);
  }
}

const MANUSCRIPT = extensionPattern(markdownExtensions());

/**
 * After another window moved the entry at `from` of the open project to
 * `to` (and writes its chapters' links anew on disk): each chapter of it
 * open here with unsaved text takes the same links in its document, as a
 * step that is none of the writer's words, so neither the links nor the
 * typing is lost. Resolves with those documents and the text their files
 * will hold once the other window has written them.
 */
export async function followOtherWindowMove(
  parts: Pick<FollowMoveParts, 'backend' | 'tree' | 'tabs'>,
  from: string,
  to: string,
): Promise<FollowedDocument[]> {
  const projectDir = parts.tree.dirPath;
  if (projectDir === null || !isInsidePath(from, projectDir) || !isInsidePath(to, projectDir)) return [];
  const docs = parts.tabs.documents.all.filter(
    (doc) => (doc.path === to || isInsidePath(doc.path, to)) && doc.dirty && MANUSCRIPT.test(baseName(doc.path)),
  );
  if (docs.length === 0) return [];
  const { relinkedTexts } = await import('../../lib/files/movedLinks');
  const followed: FollowedDocument[] = [];
  for (const doc of docs) {
    const [[text, saved], [relinked, outside]] = await relinkedTexts(
      parts.backend,
      projectDir,
      from,
      to,
      doc.path,
      () => [doc.text, doc.savedText ?? ''],
    );
    if (relinked !== text) doc.setText(relinked, false);
    if (doc.savedText !== null && outside !== saved) followed.push({ doc, outside });
  }
  return followed;
}

/**
 * Has `operations` follow each move and rename of the window with
 * `followMove`, then `after` (the statistics panel loads again: a chapter's
 * row names its new folder). The working layout asks for it: a window shows
 * it before any move (zen mode, where the "Move to" palette still works, is
 * entered from it), and it stays for the window's life.
 */
export function followMoves(
  page: Pick<PanelsContext, 'fileTree' | 'tabsStore' | 'notices' | 'externalChanges'>,
  operations: Pick<FileOperations, 'afterMove' | 'oneMoveAtATime' | 'movesMade'>,
  after?: () => void,
): () => Promise<void> {
  const parts = { backend: commands, tree: page.fileTree, tabs: page.tabsStore, notices: page.notices };
  operations.afterMove = async (from, to) => {
    await followMove(parts, from, to);
    after?.();
  };
  // Another window's move: this window's own comes back too, and is followed already.
  page.externalChanges.followRename = async (from, to) =>
    operations.movesMade.delete(`${from}\n${to}`) ? [] : followOtherWindowMove(parts, from, to);
  // The moves left half-followed when the program last stopped, before any new one.
  return () => operations.oneMoveAtATime(() => resumeMoves(parts).then(() => after?.()));
}

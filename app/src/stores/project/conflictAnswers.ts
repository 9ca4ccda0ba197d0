// The two answers to the question about a file changed outside while the
// writer's text of it was not saved, and the read of the file a save found
// changed; loaded with the first answer given or save refused.
import { baseName } from '../../lib/files/paths';
import type { ExternalChangesEnvironment } from './externalChanges.svelte';
import { keepOutsideCopy } from './outsideCopy';
import type { EditorState } from '@codemirror/state';
import type { OpenDocument } from '../documents/documents.svelte';

type Answering = Pick<ExternalChangesEnvironment, 'tabs' | 'backend' | 'notices' | 'now'>;

/**
 * Writes the writer's text over the outside change. The outside version is
 * kept first as a copy beside the file, and the writer is told where; a
 * recovery copy of the unsaved text holds the writer's text from then on.
 */
export async function keepMine(env: Answering, path: string): Promise<void> {
  const { tabs, backend, notices } = env;
  const doc = tabs.documents.get(path);
  if (!doc) return;
  for (const tab of tabs.findAllByPath(path)) tabs.syncFromView(tab.id);
  const theirs = await backend.readFile(path);
  if (theirs.status === 'ok' && theirs.data.text !== doc.text && theirs.data.version !== doc.diskVersion) {
    const [copy, kept] = await keepOutsideCopy(tabs.saver, path, theirs.data.text, env.now?.() ?? Date.now());
    if (!kept.ok) {
      // Without the copy the outside version would be lost: the writer's text stays unsaved.
      console.error('Failed to keep the outside version:', kept.error);
      notices.show('notice.saveFailed', { name: baseName(path) }, kept.error);
      return;
    }
    notices.show('notice.outsideKept', { name: baseName(path), copy: baseName(copy) });
  }
  // The writer's text now stands over the version just seen (kept beside the
  // file when it differs): the recovery copy no longer puts that version's
  // changes into it, only those made outside after it.
  if (theirs.status === 'ok') doc.outside = { base: theirs.data.text, text: theirs.data.text };
  // Over the version just seen: a change after it is asked about again.
  const saved = await tabs.saver.save(doc, theirs.status === 'ok' ? { replacing: theirs.data.version } : {});
  if (saved.ok) return;
  if (!saved.conflict) {
    console.error('Failed to save (keep mine):', saved.error);
    notices.show('notice.saveFailed', { name: baseName(path) }, saved.error);
  }
  // Not saved: its copy is written again, with the answer.
  tabs.saver.recovery.handOver(doc);
}

/**
 * Replaces the writer's text by the file's, as one step the editor can undo.
 * Read from disk, it is none of the writer's words: the writing statistics
 * leave it out, as they do a clean file's text changed outside.
 */
export async function loadTheirs(env: Answering, path: string): Promise<void> {
  const { tabs, backend } = env;
  const doc = tabs.documents.get(path);
  if (!doc) return;
  const read = await backend.readFile(path);
  if (read.status === 'error') {
    console.error('Failed to read file (load theirs):', read.error);
    env.notices.show('notice.readFailed', { name: baseName(path) }, read.error);
    return;
  }
  // A tab not shown keeps the writer's text one Ctrl+Z away too, in its editor's kept state.
  const carry =
    tabs.keptEditorStates(doc).length > 0 ? (await import('../../lib/editor/replacement')).replacedState : null;
  const kept = carry ? tabs.keptEditorStates(doc) : [];
  doc.loadFromDisk(read.data, false);
  if (carry)
    for (const [tab, state] of kept) tabs.saveEditorState(tab, carry(state as EditorState, read.data.text, false));
  // The text is the file's now: the recovery copy of the text let go goes too,
  // or a later opening would offer it as text a crash left.
  tabs.saver.recovery.saved(doc);
}

/**
 * A save found the file of `doc` changed on disk: its text now is read, and
 * while the question waits (`asked`) with nothing else telling it first, the
 * recovery copy holds it with the unsaved text typed over `base`.
 */
export async function readRefused(
  env: Pick<Answering, 'tabs' | 'backend'>,
  doc: OpenDocument,
  base: string,
  asked: () => boolean,
): Promise<void> {
  const { tabs } = env;
  const path = doc.path;
  const read = await env.backend.readFile(path).catch(() => null);
  // Saved, loaded again, answered or closed meanwhile, or the watcher's report read it first.
  if (read?.status !== 'ok' || tabs.documents.get(path) !== doc || doc.savedText !== null || doc.outside || !asked())
    return;
  doc.outside = { base, text: read.data.text };
  tabs.saver.recovery.handOver(doc);
}

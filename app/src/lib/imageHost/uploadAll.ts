// "Upload all local images in this document": every local picture of the
// document goes to the image host, and the links of those that went are
// pointed at their new addresses in one step the writer can undo. A picture
// that fails keeps its local link; nothing is written to disk here.

import { describeError, failureKey } from '../errors/backendErrors';
import { rewriteImageTargets, uploadAllInDocument, type ImageHostCommands, type UploadAllOutcome } from './uploads';
import type { MessageParams } from '../i18n/types';

/** The open document the command works on. */
export interface UploadDocument {
  path: string;
  /** The current text, unsaved edits included. */
  readonly text: string;
  /** Replaces the text as one undoable step in every editor of it. */
  setText(text: string): void;
}

export type UploadAllNotice =
  | { kind: 'error'; key: 'imageHost.needsSavedFile' }
  | { kind: 'error'; key: 'imageHost.uploadAllFailed'; detail: string }
  | { kind: 'info'; key: 'imageHost.noLocalImages' }
  | { kind: 'success'; key: 'imageHost.uploadedAll'; params: { count: number } }
  | {
      kind: 'warn';
      key: 'imageHost.uploadedSome';
      params: { done: number; total: number; failed: number };
      detail: string;
    };

export interface UploadAllDeps {
  commands: ImageHostCommands;
  /** The document of the active tab, or null. */
  document(): UploadDocument | null;
  /** Whether the document is an unsaved scratch file (it has no folder of its own). */
  isScratch(path: string): boolean;
  projectDir(): string | null;
  preferredHost(): string | null | undefined;
  /** Progress: `done` of `total` pictures; called with done = total at the end. */
  progress(done: number, total: number): void;
  notify(notice: UploadAllNotice): void;
}

/** Shows what the command did as one of the window's notices. */
export function showUploadOutcome(
  notices: { show(key: string, params: MessageParams, detail?: string): unknown },
  notice: UploadAllNotice,
): void {
  notices.show(notice.key, 'params' in notice ? notice.params : {}, 'detail' in notice ? notice.detail : undefined);
}

/** The failures said once per way of failing, each after the pictures that failed so. */
function failureLines(failures: UploadAllOutcome['failures']): string {
  const groups = new Map<string, { pictures: string[]; error: string }>();
  for (const { original, error } of failures) {
    const key = failureKey(error);
    const group = groups.get(key);
    if (group) group.pictures.push(original);
    else groups.set(key, { pictures: [original], error });
  }
  return [...groups.values()].map((g) => `${g.pictures.join(', ')}: ${describeError(g.error)}`).join('\n');
}

function folderOf(path: string): string {
  return path.slice(0, path.lastIndexOf('/'));
}

/** Runs the command; resolves with what was uploaded, or null when nothing ran. */
export async function runUploadAll(deps: UploadAllDeps): Promise<UploadAllOutcome | null> {
  const document = deps.document();
  if (!document) return null;
  const folder =
    !deps.isScratch(document.path) && document.path.includes('/') ? folderOf(document.path) : deps.projectDir();
  if (!folder) {
    deps.notify({ kind: 'error', key: 'imageHost.needsSavedFile' });
    return null;
  }
  let outcome: UploadAllOutcome;
  try {
    outcome = await uploadAllInDocument(deps.commands, document.text, folder, {
      preferred: deps.preferredHost(),
      projectDir: deps.projectDir(),
      onProgress: (done, total) => deps.progress(done, total),
    });
  } catch (error) {
    deps.progress(1, 1);
    deps.notify({
      kind: 'error',
      key: 'imageHost.uploadAllFailed',
      detail: error instanceof Error ? error.message : String(error),
    });
    return null;
  }
  const { successes, failures } = outcome;
  if (successes.length === 0 && failures.length === 0) {
    deps.notify({ kind: 'info', key: 'imageHost.noLocalImages' });
    return outcome;
  }
  // The text as it is now: what the writer typed during the uploads stays.
  if (successes.length > 0) document.setText(rewriteImageTargets(document.text, successes));
  if (failures.length === 0) {
    deps.notify({ kind: 'success', key: 'imageHost.uploadedAll', params: { count: successes.length } });
  } else {
    const total = successes.length + failures.length;
    deps.notify({
      kind: 'warn',
      key: 'imageHost.uploadedSome',
      params: { done: successes.length, total, failed: failures.length },
      detail: failureLines(failures),
    });
  }
  return outcome;
}

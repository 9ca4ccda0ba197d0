// The open documents of the files a command that changed many (a snapshot
// restore, a sync) names; loaded with the first of those commands' answers.
import { isInsidePath, joinPath } from '../../lib/files/paths';
import type { OpenDocument } from '../documents/documents.svelte';
import type { ExternalChangesEnvironment } from './externalChanges.svelte';

/**
 * The open documents of `paths` (absolute, or relative to the project
 * folder), each once; of every file of the project when the command could
 * not say which (`null`). The editors hear which files were written first.
 */
export function changedDocuments(
  env: Pick<ExternalChangesEnvironment, 'tabs' | 'filesWritten'>,
  projectDir: string,
  paths: readonly string[] | null,
): OpenDocument[] {
  const { tabs } = env;
  const absolute = paths && [
    ...new Set(paths.map((path) => (path.startsWith('/') ? path : joinPath(projectDir, path)))),
  ];
  // A picture brought back or replaced shows in the chapters at once, not the one read before.
  env.filesWritten?.(absolute);
  return absolute === null
    ? tabs.documents.all.filter((doc) => isInsidePath(doc.path, projectDir))
    : absolute.map((path) => tabs.documents.get(path)).filter((doc): doc is OpenDocument => doc !== undefined);
}

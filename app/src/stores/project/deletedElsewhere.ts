// What a window does with its open files that another window of the program
// deleted, as the writer asked there; loaded with the first such deletion.
import { rebasePath } from '../../lib/files/paths';
import type { OpenDocument } from '../documents/documents.svelte';
import type { ExternalChangesEnvironment } from './externalChanges.svelte';

/**
 * Another window deleted the file or folder at `path`: a clean tab of a file
 * there closes, as it did in that window, rather than be written back as if
 * nothing happened; a tab with unsaved typing keeps it (`keep`: marked
 * unsaved, and the writer told). `cleanWhenGone` holds the documents found
 * gone while clean (the listing came first), at the revision they had then.
 */
export async function followDeletion(
  path: string,
  { tabs, backend }: Pick<ExternalChangesEnvironment, 'tabs' | 'backend'>,
  cleanWhenGone: WeakMap<OpenDocument, number>,
  keep: (path: string, notice: string) => void,
): Promise<void> {
  const under = (file: string) => rebasePath(file, path, path) !== null;
  const docs = new Set(tabs.allTabs.filter((tab) => under(tab.filePath)).map((tab) => tab.doc));
  for (const doc of docs) {
    // A save on its way lands first; what it wrote is there again to be judged.
    await tabs.saver.settled(doc);
    const file = doc.path;
    if (!under(file)) continue;
    for (const tab of tabs.findAllByPath(file)) tabs.syncFromView(tab.id);
    // Something is there again (a save brought it back): an outside change like any other.
    if ((await backend.readFile(file)).status === 'ok' || tabs.documents.get(file) !== doc) continue;
    if (!doc.dirty || cleanWhenGone.get(doc) === doc.revision) {
      for (const tab of tabs.findAllByPath(file)) tabs.discardTab(tab.id);
    } else {
      keep(file, 'tabs.deletedInOtherWindow');
    }
  }
}

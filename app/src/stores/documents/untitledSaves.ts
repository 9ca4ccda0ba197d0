// The Save As of the untitled files before the window closes or a folder
// opens, loaded on first use.

import { isScratchPath } from '../../lib/files/scratch';
import type { NoticeStore } from '../notices/notices.svelte';
import { untitledProposal, type TabsStore, type UntitledTold } from './tabs.svelte';

/**
 * Save As for every untitled file with unsaved text, one question each
 * (proposing its tab's name, the tab shown behind the dialog): its own place
 * is the program's cache, where a plain save would hide the text from the
 * writer. The dialog starts in `folder` when given; `told` hears of each
 * file kept open (the question cancelled), saved, or not saved where the
 * writer chose (the write failed, with the back end's error). False once one
 * is cancelled or fails; the rest stay unsaved.
 */
export async function saveUntitledAs(tabs: TabsStore, folder?: string, told?: UntitledTold): Promise<boolean> {
  const untitled = new Map(tabs.dirtyTabs.filter((tab) => isScratchPath(tab.filePath)).map((tab) => [tab.doc, tab]));
  for (const tab of untitled.values()) {
    const name = tab.fileName;
    // The text the dialog asks about is the one shown behind it.
    tabs.activateTab(tab.id);
    const saved = await tabs.saveTabAs(tab.id, { name: untitledProposal(name), folder });
    if (saved === null) told?.kept?.(name);
    if (saved && !saved.ok) {
      console.error('[tabs] save before close failed:', saved.error);
      told?.failed?.(name, saved.error);
    }
    if (!saved?.ok) return false;
    told?.saved?.(name, saved.path);
  }
  return true;
}

/**
 * Before a folder opens: an untitled file holding text asks where to go,
 * starting in that folder, then every other file is saved. A cancelled
 * question keeps it open, and the window as it is, rather than hiding its
 * text in the program's cache; the writer is told of each, and of each file
 * that could not be saved, by its name and the reason.
 */
export async function saveBeforeOpening(
  tabs: TabsStore,
  notices: Pick<NoticeStore, 'show'>,
  folder: string,
): Promise<boolean> {
  // Whether the writer was told why a file stays unsaved.
  let said = false;
  const lasting = (key: string, name: string, error?: string) => {
    said = true;
    notices.show(key, { name }, error, { lasting: true });
  };
  const told = {
    kept: (name: string) => lasting('notice.untitledKeptOpen', name),
    saved: (name: string, path: string) => notices.show('notice.untitledSaved', { name, path }),
    failed: (name: string, error: string) => lasting('notice.untitledNotSaved', name, error),
  };
  const notSaved = (name: string, error: string) => lasting('notice.saveFailed', name, error);
  const saved = (await saveUntitledAs(tabs, folder, told)) && (await tabs.saveAllDirty(notSaved));
  // Every write went through, yet a document has unsaved changes again (typed
  // while the files were written): the folder does not open, and says why.
  if (!saved && !said) notices.show('tabs.folderWaitsForSaves', {}, undefined, { lasting: true });
  return saved;
}

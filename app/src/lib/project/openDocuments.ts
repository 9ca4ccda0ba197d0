import type { TextFile } from '../ipc/bindings';
import { isScratchPath } from '../files/scratch';

/**
 * What the project and naming flows need from the window's open documents
 * (tabs, their editors and their heading memory). The tabs store provides
 * it; until one is installed the window has no documents.
 */
export interface OpenDocuments {
  /**
   * Saves every tab with unsaved changes; false when one of the saves failed.
   * With `openingFolder` (a folder is about to open), an untitled file asks
   * where to go, starting there; false when the writer keeps it untitled.
   */
  saveAllDirty(openingFolder?: string): Promise<boolean>;
  closeAll(): void;
  /** Opens a file that was just read in a tab of the active pane. */
  openInActivePane(path: string, file: TextFile): void;
  /** Path of the active tab's file, or null. */
  activeFilePath(): string | null;
  /** The heading last used for naming the file's tabs; undefined without a tab. */
  lastSyncedH1(path: string): string | undefined;
  setLastSyncedH1(path: string, heading: string): void;
  /** Points every tab of `oldPath` at `newPath`. */
  updatePath(oldPath: string, newPath: string): void;
  /** Whether the path is a scratch file of single-file mode. */
  isScratch(path: string): boolean;
  /** The welcome screen's New File: a scratch file opened in single-file mode. */
  newScratchFile(): Promise<void>;
}

/** Open documents of a window without tabs: nothing to save, remember or move. */
export const noOpenDocuments: OpenDocuments = {
  saveAllDirty: async () => true,
  closeAll: () => {},
  openInActivePane: () => {},
  activeFilePath: () => null,
  lastSyncedH1: () => undefined,
  setLastSyncedH1: () => {},
  updatePath: () => {},
  isScratch: isScratchPath,
  newScratchFile: async () => {},
};

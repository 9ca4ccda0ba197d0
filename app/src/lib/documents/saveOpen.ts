// Writing the writer's unsaved text before work that reads the files from the
// disk (an export, a snapshot), through the window's one save service.

import { baseName } from '../files/paths';

/** An open document whose text could not be written: its name and why (`detail` null: it changed on disk meanwhile, and the writer is asked about it). */
export interface Unwritten {
  name: string;
  detail: string | null;
}

/** The part of a window's open documents `writeOpen` needs. */
export interface OpenEditors<Doc extends { path: string; dirty: boolean }> {
  syncFromView(tabId: string): void;
  saver: { saveAll(docs: Iterable<Doc>, failed?: (doc: Doc, error: string) => void): Promise<boolean> };
}

/**
 * Writes the unsaved text of `docs`, the text their editors (`tabIds`) hold
 * and have not handed to them yet with it; the first that could not be
 * written, or null.
 */
export async function writeOpen<Doc extends { path: string; dirty: boolean }>(
  open: OpenEditors<Doc>,
  tabIds: Iterable<string>,
  docs: Doc[],
): Promise<Unwritten | null> {
  for (const id of tabIds) open.syncFromView(id);
  const failures: Unwritten[] = [];
  const ok = await open.saver.saveAll(docs, (doc, error) => failures.push({ name: baseName(doc.path), detail: error }));
  if (failures.length > 0) return failures[0];
  const unwritten = docs.find((doc) => doc.dirty);
  return !ok && unwritten ? { name: baseName(unwritten.path), detail: null } : null;
}

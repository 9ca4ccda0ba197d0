// Which files the page opens in a tab, and how it finds out: a text file by
// its extension, a file that a plug-in's page edits by that plug-in's
// extensions, and a file whose name has no extension ("README", "LICENSE")
// by its first bytes, which the back end looks at. Any other file (a
// picture, a PDF) stays closed: shown as text, a save would spoil it.

import type { Result } from '../ipc/bindings';
import { baseName, isTextFileName } from './paths';

/** How a name decides: opens as text, opens in a plug-in's page, its content decides, or never opens. */
export type OpenKind = 'text' | 'plugin' | 'content' | 'other';

/** Whether a file name has an extension: a dot neither first (".profile") nor last ("notes."). */
export function hasExtension(name: string): boolean {
  const base = baseName(name);
  const dot = base.lastIndexOf('.');
  return dot > 0 && dot < base.length - 1;
}

/** What a file's name alone says; `claimed` tells whether a plug-in's page edits files so named. */
export function openKind(name: string, claimed: (name: string) => boolean): OpenKind {
  const base = baseName(name);
  if (isTextFileName(base)) return 'text';
  if (claimed(base)) return 'plugin';
  return hasExtension(base) ? 'other' : 'content';
}

/** What the decision needs besides the name. */
export interface OpenChecks {
  /** Whether a plug-in's page edits files so named (once the plug-ins are known). */
  claimed(name: string): boolean | Promise<boolean>;
  /** The back end's look at the first bytes of a file. */
  isTextFile(path: string): Promise<Result<boolean, string>>;
}

/**
 * Whether `path` opens in a tab. A file without an extension that cannot be
 * looked at counts as opening: reading it then tells the writer what is wrong.
 */
export async function opensInTab(path: string, checks: OpenChecks): Promise<boolean> {
  const name = baseName(path);
  if (isTextFileName(name)) return true;
  if (await checks.claimed(name)) return true;
  if (hasExtension(name)) return false;
  const probe = await checks.isTextFile(path).catch(() => null);
  return probe === null || probe.status === 'error' || probe.data;
}

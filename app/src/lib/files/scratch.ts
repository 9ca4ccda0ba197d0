// Untitled files: the program makes them in a folder of its own (in the
// cache folder, or a portable copy's data folder), named
// "kestrane_scratch_{ms}.md". Only a file there is one; a file of such a name
// anywhere else (in a project, or opened alone) is the writer's own, saved
// in place, named by its name, never removed after a Save As.
import { baseName, dirName } from './paths';

const NAME = /^kestrane_scratch_\d+\.md$/;

/** The program's folder of untitled files: undefined until the back end tells, null when it has none. */
let folder: string | null | undefined;

/** The back end told where untitled files are made (null: nowhere, none can be made). */
export function knowScratchFolder(known: string | null): void {
  folder = known;
}

/** Whether `path` is an untitled file the program made. Until its folder is known, the name alone tells. */
export function isScratchPath(path: string): boolean {
  if (!NAME.test(baseName(path))) return false;
  return folder === undefined || (folder !== null && dirName(path) === folder);
}

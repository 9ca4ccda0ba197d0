// Picture files by their extension, from the back end's one table of the
// writer's file types (WRITER_FILE_TYPES in the bindings).
import { WRITER_FILE_TYPES } from '../ipc/bindings';

/** Every picture type the program knows, by file extension: what an image host takes. */
export const PICTURE_TYPES: Readonly<Record<string, string>> = Object.fromEntries(
  WRITER_FILE_TYPES.filter((type) => type.kind === 'picture').map((type) => [type.extension, type.media_type]),
);

// Scans and icons go to an image host, never into a post or the preview.
const HOSTED_ONLY = new Set(['bmp', 'ico']);

/** The picture types the program reads, stores and sends in a post, by file extension. */
export const IMAGE_TYPES: Readonly<Record<string, string>> = Object.fromEntries(
  Object.entries(PICTURE_TYPES).filter(([extension]) => !HOSTED_ONLY.has(extension)),
);

/** The image type of a file by its extension; null for anything that is not an image file. */
export function imageTypeOf(path: string): string | null {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return null;
  return IMAGE_TYPES[name.slice(dot + 1).toLowerCase()] ?? null;
}

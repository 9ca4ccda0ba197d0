// Edits the image context menu makes, as plain changes on a state.
import type { EditorState, TransactionSpec } from '@codemirror/state';
import { pictureCandidates } from '../../files/pictureLinks';

// A Markdown image: the part up to the target, the target, an optional title.
const IMAGE = /(!\[[^\]]*\]\(\s*)([^)\s]*)(?:\s+"[^"]*")?\s*\)/;

/**
 * Deleting an image: a line holding only the image goes with its line break;
 * on a line with other text only the image's markup goes, so the text stays.
 */
export function deleteImage(state: EditorState, pos: number): TransactionSpec {
  const line = state.doc.lineAt(pos);
  const m = IMAGE.exec(line.text);
  if (!m || line.text.replace(m[0], '').trim() !== '') {
    if (!m) return {};
    const from = line.from + m.index;
    return { changes: { from, to: from + m[0].length } };
  }
  const to = line.to < state.doc.length ? line.to + 1 : line.to;
  const from = to === line.to && line.from > 0 ? line.from - 1 : line.from;
  return { changes: { from, to } };
}

/** The alt text of the line's first image: after "![" up to "]", else empty at "![". */
export function captionRange(state: EditorState, pos: number): { from: number; to: number } | null {
  const line = state.doc.lineAt(pos);
  const start = line.text.indexOf('![');
  if (start < 0) return null;
  const close = line.text.indexOf(']', start + 2);
  const from = line.from + start + 2;
  return { from, to: close < 0 ? from : line.from + close };
}

/** Points the line's first image at a new target (after an upload). */
export function replaceImageTarget(state: EditorState, pos: number, url: string): TransactionSpec {
  const line = state.doc.lineAt(pos);
  const m = IMAGE.exec(line.text);
  if (!m) return {};
  const from = line.from + m.index + m[1].length;
  return { changes: { from, to: from + m[2].length, insert: url } };
}

/** The absolute path of a local source for upload: the first place the one rule names. */
export function uploadPath(base: string, src: string, documentDir = base): string {
  return pictureCandidates(base, documentDir, src)[0] ?? src;
}

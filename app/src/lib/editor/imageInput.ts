// Paste and drop of pictures in the editor.
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { imageTypeOf } from '../files/imageTypes';
import { t } from '../i18n';
import { documentFolder, imageBaseDir } from './settings';
import {
  autoUpload,
  defaultDeps,
  dropFileName,
  imageTargetRange,
  pasteFileName,
  storeImage,
  toBase64,
  type ImageStoreDeps,
} from './imageStore';

/** A picture on its way into the project: its own name, its type and its bytes, read when needed. */
export interface Picture {
  name: string;
  mime: string;
  bytes: () => Promise<Uint8Array>;
}

/** A picture the page was handed as a file (a paste or drop inside the page). */
export function pictureOfFile(file: File): Picture {
  return { name: file.name, mime: file.type, bytes: async () => new Uint8Array(await file.arrayBuffer()) };
}

/** A picture file on disk, dropped from the desktop; read through the back end. */
export function pictureAtPath(path: string, deps: ImageStoreDeps = defaultDeps): Picture | null {
  const mime = imageTypeOf(path);
  if (mime === null) return null;
  return {
    name: path.slice(path.lastIndexOf('/') + 1),
    mime,
    bytes: async () => {
      const read = await deps.readImageBytes(path);
      if (read.status === 'error') throw new Error(read.error);
      return Uint8Array.from(read.data);
    },
  };
}

function insertAtCursor(view: EditorView, text: string): number {
  const at = view.state.selection.main.head;
  view.dispatch({
    changes: { from: at, insert: text },
    selection: { anchor: at + text.length },
    userEvent: 'input.paste',
  });
  return at;
}

/**
 * Points the inserted link at the uploaded copy, but only while the local
 * target is still where it was put: the writer may have typed meanwhile, and
 * a blind replacement would overwrite their text. Returns the length change.
 */
function pointLinkAt(view: EditorView, text: string, at: number, url: string): number {
  const r = imageTargetRange(text, at);
  if (!r) return 0;
  const expected = text.slice(r.from - at, r.to - at);
  if (view.state.sliceDoc(r.from, r.to) !== expected) return 0;
  view.dispatch({ changes: { from: r.from, to: r.to, insert: url } });
  return url.length - expected.length;
}

/** The alt text of a pasted picture, in the interface's language (the picture has no name of its own). */
function pastedAlt(): string {
  return t('editor.pastedImage').replace(/[[\]]/g, '');
}

export async function pasteImage(
  view: EditorView,
  picture: Picture,
  deps: ImageStoreDeps = defaultDeps,
): Promise<void> {
  const project = imageBaseDir(view.state);
  const name = pasteFileName(picture.mime, deps.now());
  let bytes: Uint8Array | null = null;
  try {
    bytes = await picture.bytes();
    const target = await storeImage(project, name, bytes, deps, documentFolder(view.state) || project);
    const text = `![${pastedAlt()}](${target})`;
    const at = insertAtCursor(view, text);
    const url = await autoUpload(bytes, name, picture.mime, deps);
    if (url) pointLinkAt(view, text, at, url);
  } catch (error) {
    console.error('[ImagePaste] Failed:', error);
    if (bytes) insertAtCursor(view, `![${pastedAlt()}](data:${picture.mime};base64,${toBase64(bytes)})`);
  }
}

/**
 * Pastes the picture on the system clipboard. The web view hands the page's
 * paste event no picture from the desktop, so the back end reads it; a
 * clipboard without one pastes nothing.
 */
export async function pasteClipboardImage(view: EditorView, deps: ImageStoreDeps = defaultDeps): Promise<void> {
  const read = await deps
    .readClipboardImage()
    .catch((error: unknown) => ({ status: 'error' as const, error: String(error) }));
  if (read.status === 'error') {
    if (!read.error.includes('no image')) console.error('[ImagePaste] Failed:', read.error);
    return;
  }
  const bytes = Uint8Array.from(read.data.bytes);
  await pasteImage(view, { name: 'clipboard', mime: read.data.mime, bytes: async () => bytes }, deps);
}

export async function dropImages(
  view: EditorView,
  pictures: Picture[],
  pos: number,
  deps: ImageStoreDeps = defaultDeps,
): Promise<void> {
  const project = imageBaseDir(view.state);
  const stored: { text: string; bytes: Uint8Array; name: string; mime: string }[] = [];
  for (const picture of pictures) {
    const name = dropFileName(picture.name, deps.now());
    try {
      const bytes = await picture.bytes();
      const target = await storeImage(project, name, bytes, deps, documentFolder(view.state) || project);
      stored.push({ text: `![${picture.name}](${target})\n`, bytes, name, mime: picture.mime });
    } catch (error) {
      console.error('[ImageDrop] Failed:', error);
    }
  }
  if (stored.length === 0) return;
  const all = stored.map((s) => s.text).join('');
  const at = Math.min(pos, view.state.doc.length);
  view.dispatch({
    changes: { from: at, insert: all },
    selection: { anchor: at + all.length },
    userEvent: 'input.drop',
  });
  let offset = at;
  const starts = stored.map((s) => {
    const start = offset;
    offset += s.text.length;
    return start;
  });
  // Each replaced link moves the ones after it.
  let shift = 0;
  for (let i = 0; i < stored.length; i++) {
    const url = await autoUpload(stored[i].bytes, stored[i].name, stored[i].mime, deps);
    if (url) shift += pointLinkAt(view, stored[i].text, starts[i] + shift, url);
  }
}

/**
 * Takes the pictures among files dropped from the desktop at `point` (page
 * coordinates) into the editor, and gives back the paths it left: every path
 * when the project cannot take pictures.
 */
export function dropPicturePaths(
  view: EditorView,
  paths: readonly string[],
  point: { x: number; y: number },
  deps: ImageStoreDeps = defaultDeps,
): readonly string[] {
  if (!imageBaseDir(view.state) || !view.state.facet(EditorView.editable)) return paths;
  const pictures: Picture[] = [];
  const rest: string[] = [];
  for (const path of paths) {
    const picture = pictureAtPath(path, deps);
    if (picture) pictures.push(picture);
    else rest.push(path);
  }
  if (pictures.length > 0) {
    const pos = view.posAtCoords(point) ?? view.state.selection.main.head;
    void dropImages(view, pictures, pos, deps);
  }
  return rest;
}

/** Clipboard types that carry something other than a picture: the editor pastes those itself. */
const TEXT_TYPES = ['text/plain', 'text/html', 'text/uri-list', 'Files'];

export function imageInput(deps: ImageStoreDeps = defaultDeps): Extension {
  return EditorView.domEventHandlers({
    paste(event, view) {
      if (!imageBaseDir(view.state) || !event.clipboardData) return false;
      for (const item of Array.from(event.clipboardData.items)) {
        if (!item.type.startsWith('image/')) continue;
        const file = item.getAsFile();
        if (!file) continue;
        event.preventDefault();
        void pasteImage(view, pictureOfFile(file), deps);
        return true;
      }
      if (Array.from(event.clipboardData.types).some((type) => TEXT_TYPES.includes(type))) return false;
      event.preventDefault();
      void pasteClipboardImage(view, deps);
      return true;
    },
    drop(event, view) {
      if (!imageBaseDir(view.state) || !event.dataTransfer) return false;
      const files = Array.from(event.dataTransfer.files).filter((f) => f.type.startsWith('image/'));
      if (files.length === 0) return false;
      event.preventDefault();
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY }) ?? view.state.selection.main.head;
      void dropImages(view, files.map(pictureOfFile), pos, deps);
      return true;
    },
  });
}

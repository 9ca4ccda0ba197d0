// Paste and drop of pictures in the editor.
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { getImageBaseDir } from './settings';
import { autoUpload, defaultDeps, dropFileName, imageTargetRange, pasteFileName, storeImage, type ImageStoreDeps } from './imageStore';

async function bytesOf(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

function dataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error);
    r.readAsDataURL(file);
  });
}

function insertAtCursor(view: EditorView, text: string): number {
  const at = view.state.selection.main.head;
  view.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length }, userEvent: 'input.paste' });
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

export async function pasteImage(view: EditorView, file: File, deps: ImageStoreDeps = defaultDeps): Promise<void> {
  const project = getImageBaseDir();
  const name = pasteFileName(file.type, deps.now());
  try {
    const bytes = await bytesOf(file);
    const target = await storeImage(project, name, bytes, deps);
    const text = `![pasted image](${target})`;
    const at = insertAtCursor(view, text);
    const url = await autoUpload(bytes, name, file.type, deps);
    if (url) pointLinkAt(view, text, at, url);
  } catch (error) {
    console.error('[ImagePaste] Failed:', error);
    try {
      insertAtCursor(view, `![pasted image](${await dataUrl(file)})`);
    } catch (fallback) {
      console.error('[ImagePaste] Failed:', fallback);
    }
  }
}

export async function dropImages(view: EditorView, files: File[], pos: number, deps: ImageStoreDeps = defaultDeps): Promise<void> {
  const project = getImageBaseDir();
  const stored: { text: string; bytes: Uint8Array; name: string; mime: string }[] = [];
  for (const file of files) {
    const name = dropFileName(file.name, deps.now());
    try {
      const bytes = await bytesOf(file);
      const target = await storeImage(project, name, bytes, deps);
      stored.push({ text: `![${file.name}](${target})\n`, bytes, name, mime: file.type });
    } catch (error) {
      console.error('[ImageDrop] Failed:', error);
    }
  }
  if (stored.length === 0) return;
  const all = stored.map((s) => s.text).join('');
  const at = Math.min(pos, view.state.doc.length);
  view.dispatch({ changes: { from: at, insert: all }, selection: { anchor: at + all.length }, userEvent: 'input.drop' });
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

export function imageInput(deps: ImageStoreDeps = defaultDeps): Extension {
  return EditorView.domEventHandlers({
    paste(event, view) {
      if (!getImageBaseDir() || !event.clipboardData) return false;
      for (const item of Array.from(event.clipboardData.items)) {
        if (!item.type.startsWith('image/')) continue;
        const file = item.getAsFile();
        if (!file) continue;
        event.preventDefault();
        void pasteImage(view, file, deps);
        return true;
      }
      return false;
    },
    drop(event, view) {
      if (!getImageBaseDir() || !event.dataTransfer) return false;
      const files = Array.from(event.dataTransfer.files).filter((f) => f.type.startsWith('image/'));
      if (files.length === 0) return false;
      event.preventDefault();
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY }) ?? view.state.selection.main.head;
      void dropImages(view, files, pos, deps);
      return true;
    },
  });
}

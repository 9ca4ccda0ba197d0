// The image context menu: one at a time, inside the window, acting on press.
import type { EditorView } from '@codemirror/view';
import { t } from '../../i18n';
import { commands } from '../../ipc/bindings';
import { announceUpload, uploadImage } from '../imageHost';
import { documentFolder, imageBaseDir, openExternally } from '../settings';
import { captionRange, deleteImage, replaceImageTarget, uploadPath } from './imageEdit';

let open: { el: HTMLElement; close: () => void } | null = null;

export function closeImageMenu(): void {
  open?.close();
}

function revealLabel(): string {
  const p = navigator.platform.toLowerCase();
  if (p.startsWith('mac')) return t('sidebar.revealFinder');
  if (p.startsWith('win')) return t('sidebar.revealExplorer');
  return t('sidebar.revealFileManager');
}

interface Item {
  label?: string;
  danger?: boolean;
  act?: () => void;
}

/** `path`: the file the picture was found at, when it was read from disk. */
export function openImageMenu(
  view: EditorView,
  pos: number,
  src: string,
  x: number,
  y: number,
  path: string | null = null,
): void {
  closeImageMenu();
  const base = imageBaseDir(view.state);
  const local = !/^(https?:|data:)/i.test(src);
  const items: Item[] = [{ label: t('editor.image.copyPath'), act: () => void navigator.clipboard?.writeText(src) }];
  if (local && base) {
    items.push({
      label: revealLabel(),
      act: () => void commands.revealInFileManager(path ?? uploadPath(base, src, documentFolder(view.state))),
    });
    items.push({
      label: t('editor.image.upload'),
      act: () => {
        uploadImage(path ?? uploadPath(base, src, documentFolder(view.state))).then(
          ({ url }) => {
            view.dispatch(replaceImageTarget(view.state, pos, url));
            announceUpload('success', t('editor.image.uploaded', { url }));
          },
          (error: unknown) => {
            console.error('image upload failed', error);
            announceUpload('error', error instanceof Error ? error.message : String(error));
          },
        );
      },
    });
  }
  if (/^https?:/i.test(src))
    items.push({ label: t('editor.image.openInBrowser'), act: () => void openExternally(view.state, src) });
  items.push({});
  items.push({
    label: t('editor.image.editCaption'),
    act: () => {
      const r = captionRange(view.state, pos);
      if (r) view.dispatch({ selection: { anchor: r.from, head: r.to } });
      view.focus();
    },
  });
  items.push({ label: t('editor.image.delete'), danger: true, act: () => view.dispatch(deleteImage(view.state, pos)) });

  const el = document.createElement('div');
  el.className = 'cm-kestrane-image-menu';
  el.setAttribute('role', 'menu');
  for (const item of items) {
    const row = document.createElement('div');
    if (!item.label) {
      row.className = 'cm-kestrane-image-menu-separator';
    } else {
      row.className = `cm-kestrane-image-menu-item${item.danger ? ' cm-kestrane-image-menu-danger' : ''}`;
      row.setAttribute('role', 'menuitem');
      row.textContent = item.label;
      row.addEventListener('mousedown', (e) => {
        e.preventDefault();
        close();
        item.act?.();
      });
    }
    el.append(row);
  }
  el.style.position = 'fixed';
  el.style.left = `${x}px`;
  el.style.top = `${y}px`;
  document.body.append(el);
  const r = el.getBoundingClientRect();
  if (r.right > window.innerWidth) el.style.left = `${Math.max(0, x - r.width)}px`;
  if (r.bottom > window.innerHeight) el.style.top = `${Math.max(0, y - r.height)}px`;

  const outside = (e: MouseEvent) => {
    if (!el.contains(e.target as Node)) close();
  };
  const escape = (e: KeyboardEvent) => {
    if (e.key === 'Escape') close();
  };
  function close() {
    el.remove();
    document.removeEventListener('mousedown', outside, true);
    document.removeEventListener('keydown', escape, true);
    if (open?.el === el) open = null;
  }
  document.addEventListener('mousedown', outside, true);
  document.addEventListener('keydown', escape, true);
  open = { el, close };
}

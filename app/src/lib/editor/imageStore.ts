// Storing pasted and dropped pictures inside the project, in
// ".kestrane/images", and the optional upload that follows.
import { commands } from '../ipc/bindings';
import { t } from '../i18n';
import { announceUpload, uploadInlineBytes } from './imageHost';
import { PICTURES_FOLDER, storedPictureLink } from '../files/pictureLinks';

export const IMAGES_DIR = PICTURES_FOLDER;

export interface ImageStoreDeps {
  now: () => number;
  listDirectory: typeof commands.listDirectory;
  createDirectory: typeof commands.createDirectory;
  writeBinaryFile: typeof commands.writeBinaryFile;
  getImageHostSettings: typeof commands.getImageHostSettings;
  readClipboardImage: typeof commands.readClipboardImage;
  readImageBytes: typeof commands.readImageBytes;
  upload: typeof uploadInlineBytes;
  announce: typeof announceUpload;
}

export const defaultDeps: ImageStoreDeps = {
  now: Date.now,
  listDirectory: (...a) => commands.listDirectory(...a),
  createDirectory: (...a) => commands.createDirectory(...a),
  writeBinaryFile: (...a) => commands.writeBinaryFile(...a),
  getImageHostSettings: () => commands.getImageHostSettings(),
  readClipboardImage: () => commands.readClipboardImage(),
  readImageBytes: (path) => commands.readImageBytes(path),
  upload: uploadInlineBytes,
  announce: announceUpload,
};

export function pasteFileName(mime: string, now: number): string {
  const sub = mime.includes('/') ? mime.slice(mime.indexOf('/') + 1) : '';
  return `paste-${now}.${sub || 'png'}`;
}

export function dropFileName(name: string, now: number): string {
  return `${now}-${name.replace(/[^A-Za-z0-9._-]/g, '_')}`;
}

const CHUNK = 0x8000;

export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  }
  return btoa(binary);
}

// Folders known to exist, so a second picture does not make "images 1".
const knownImageDirs = new Set<string>();

export function forgetImageDirs(): void {
  knownImageDirs.clear();
}

async function ensureImagesDir(project: string, deps: ImageStoreDeps): Promise<void> {
  if (knownImageDirs.has(project)) return;
  const parent = `${project}/.kestrane`;
  const listed = await deps.listDirectory(parent, true).catch(() => null);
  if (listed?.status === 'ok' && listed.data.some((e) => e.name === 'images' && e.is_dir)) {
    knownImageDirs.add(project);
    return;
  }
  // A plain folder opened as a project has no ".kestrane" yet; the images folder cannot be made without it.
  if (listed?.status !== 'ok') await deps.createDirectory(project, '.kestrane').catch(() => null);
  const made = await deps.createDirectory(parent, 'images').catch(() => null);
  if (made?.status === 'ok') knownImageDirs.add(project);
}

/**
 * Writes a picture into the project's images folder; returns the link target
 * for a chapter in `documentDir` (relative to it: see storedPictureLink).
 */
export async function storeImage(
  project: string,
  name: string,
  bytes: Uint8Array,
  deps: ImageStoreDeps = defaultDeps,
  documentDir: string = project,
): Promise<string> {
  await ensureImagesDir(project, deps);
  const written = await deps.writeBinaryFile(`${project}/${IMAGES_DIR}/${name}`, toBase64(bytes));
  if (written.status === 'error') {
    knownImageDirs.delete(project);
    throw new Error(written.error);
  }
  return storedPictureLink(project, documentDir, name);
}

const IMAGE_LINK = /!\[([^\]]*)\]\(([^)\s]*)/;

/** Where the target of the first image in `text` (inserted at `at`) lies. */
export function imageTargetRange(text: string, at: number): { from: number; to: number } | null {
  const m = IMAGE_LINK.exec(text);
  if (!m) return null;
  const from = at + m.index + 2 + m[1].length + 2;
  return { from, to: from + m[2].length };
}

/**
 * Uploads a stored picture when the user asked for uploads on paste; returns
 * the URL to point the link at, or null to keep the local link.
 */
export async function autoUpload(
  bytes: Uint8Array,
  name: string,
  mime: string,
  deps: ImageStoreDeps = defaultDeps,
): Promise<string | null> {
  const settings = await deps.getImageHostSettings().catch(() => null);
  if (settings?.status !== 'ok' || !settings.data.auto_on_paste || !settings.data.active_host_id) return null;
  try {
    deps.announce('info', t('imageHost.uploadingOne', { name }));
    const { url } = await deps.upload(bytes, name, mime);
    deps.announce('success', t('editor.image.uploaded', { url }));
    return url;
  } catch (error) {
    console.error('[ImagePaste] auto-upload failed; keeping local link', error);
    deps.announce('error', error instanceof Error ? error.message : String(error));
    return null;
  }
}

// The editor's side of image hosting. Hosts are configured in the image-host
// settings; until one is, uploads fail with the message the settings page
// points to and the local picture stays in place.
import { commands } from '../ipc/bindings';

export const NO_HOST_MESSAGE = 'No image host is configured. Add one in Settings → Image Hosts.';

export interface UploadResult {
  url: string;
}

type Uploader = (bytes: Uint8Array, fileName: string, mime: string) => Promise<UploadResult>;

let uploader: Uploader | null = null;

/** Installed by the image-host module once hosts can be configured. */
export function setImageUploader(upload: Uploader | null): void {
  uploader = upload;
}

export async function uploadInlineBytes(bytes: Uint8Array, fileName: string, mime: string): Promise<UploadResult> {
  if (!uploader) throw new Error(NO_HOST_MESSAGE);
  return uploader(bytes, fileName, mime);
}

const MIME_BY_EXT: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  bmp: 'image/bmp',
  ico: 'image/x-icon',
};

export function mimeForPath(path: string): string {
  const ext = path.slice(path.lastIndexOf('.') + 1).toLowerCase();
  return MIME_BY_EXT[ext] ?? 'application/octet-stream';
}

/** Uploads a picture file from disk. */
export async function uploadImage(path: string): Promise<UploadResult> {
  if (!uploader) throw new Error(NO_HOST_MESSAGE);
  const read = await commands.readImageBytes(path);
  if (read.status === 'error') throw new Error(read.error);
  const name = path.split('/').pop() ?? 'image';
  return uploader(Uint8Array.from(read.data), name, mimeForPath(path));
}

/** Upload results go out as a page event; a notice component may show them. */
export function announceUpload(kind: 'success' | 'error', message: string): void {
  window.dispatchEvent(new CustomEvent('image-host-toast', { detail: { kind, message } }));
}

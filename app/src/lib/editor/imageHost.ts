// The editor's side of image hosting: pasted, dropped and right-clicked
// pictures go to the host of the moment (the project's preferred host, else
// the active host of the settings). Without a configured host an upload fails
// with the message the settings page points to, and the local picture stays.
import { currentHost, mimeForPath, NO_HOST_MESSAGE, uploadToHost, type ImageHostCommands } from '../imageHost/uploads';
import { sendingCommands } from '../publish/commands';

export { mimeForPath, NO_HOST_MESSAGE };

export interface UploadResult {
  url: string;
}

let backend: ImageHostCommands = sendingCommands;
let preferredHost: () => string | null | undefined = () => null;

/** Names the host the open project prefers (its `active_image_host_id`). */
export function setPreferredImageHost(lookup: () => string | null | undefined): void {
  preferredHost = lookup;
}

/** The commands the uploads call (tests pass their own). */
export function setImageHostCommands(commandsUsed: ImageHostCommands): void {
  backend = commandsUsed;
}

/** Uploads bytes already in the page. */
export async function uploadInlineBytes(bytes: Uint8Array, fileName: string, mime: string): Promise<UploadResult> {
  const host = await currentHost(backend, preferredHost());
  return uploadToHost(backend, host, bytes, fileName, mime);
}

/** Uploads a picture file from disk. */
export async function uploadImage(path: string): Promise<UploadResult> {
  const host = await currentHost(backend, preferredHost());
  const read = await backend.readImageBytes(path);
  if (read.status === 'error') throw new Error(read.error);
  const name = path.split('/').pop() || 'image';
  return uploadToHost(backend, host, read.data, name, mimeForPath(path));
}

export type UploadNoticeKind = 'success' | 'info' | 'warn' | 'error';

/** Upload results go out as the page event "image-host-toast"; the window shows them as notices. */
export function announceUpload(kind: UploadNoticeKind, message: string): void {
  window.dispatchEvent(new CustomEvent('image-host-toast', { detail: { kind, message } }));
}

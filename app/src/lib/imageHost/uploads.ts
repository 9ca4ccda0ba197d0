// Uploading pictures to the writer's image host: which host, the call of its
// upload command, and the upload of every local picture a document names.
// The back end keeps no state: the host's settings travel with each call.

import type { HostConfig, ImageHostSettings, ProviderConfig, Result, UploadResult } from '../ipc/bindings';
import { PICTURE_TYPES } from '../files/imageTypes';
import { findImages, isRemote, readLocalPicture, rewriteTargets } from '../publish/pipeline';

export const NO_HOST_MESSAGE = 'No image host is configured. Add one in Settings → Image Hosts.';

/** The back-end commands the uploads use (`sendingCommands` of publish/commands); tests pass their own. */
export interface ImageHostCommands {
  getImageHostSettings(): Promise<Result<ImageHostSettings, string>>;
  readImageBytes(path: string): Promise<Result<number[], string>>;
  upload(
    provider: ProviderConfig['provider'],
    bytes: number[],
    filename: string,
    mime: string,
    config: ProviderConfig,
  ): Promise<Result<UploadResult, string>>;
}

/** The MIME type of a picture by its extension; an image host also takes those a post cannot carry. */
export function mimeForPath(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return 'application/octet-stream';
  return PICTURE_TYPES[name.slice(dot + 1).toLowerCase()] ?? 'application/octet-stream';
}

/** The host's settings without its own id and name: what the upload commands take. */
export function providerConfigOf(host: HostConfig): ProviderConfig {
  const { id: _id, name: _name, ...config } = host;
  return config as ProviderConfig;
}

/**
 * The host uploads go to: the one the project prefers when it names a
 * configured host, else the active host of the settings.
 */
export function chooseHost(settings: ImageHostSettings, preferred?: string | null): HostConfig {
  const hosts = settings.hosts ?? [];
  const byId = (id: string | null | undefined) => (id ? hosts.find((host) => host.id === id) : undefined);
  const host = byId(preferred) ?? byId(settings.active_host_id);
  if (!host) throw new Error(NO_HOST_MESSAGE);
  return host;
}

function unwrap<T>(result: Result<T, string>): T {
  if (result.status === 'error') throw new Error(result.error);
  return result.data;
}

/** Uploads bytes already in the page to a host; rejects with the back end's message. */
export async function uploadToHost(
  commandsUsed: ImageHostCommands,
  host: HostConfig,
  bytes: ArrayLike<number>,
  fileName: string,
  mime: string,
): Promise<{ url: string }> {
  const { url } = unwrap(
    await commandsUsed.upload(host.provider, Array.from(bytes), fileName, mime, providerConfigOf(host)),
  );
  return { url };
}

/** The host of the moment, read from the settings. */
export async function currentHost(commandsUsed: ImageHostCommands, preferred?: string | null): Promise<HostConfig> {
  return chooseHost(unwrap(await commandsUsed.getImageHostSettings()), preferred);
}

export interface UploadAllOutcome {
  successes: { original: string; url: string }[];
  failures: { original: string; error: string }[];
}

export interface UploadAllOptions {
  preferred?: string | null;
  /** The project the document is in: links written from its folder are found there. */
  projectDir?: string | null;
  /** Called before each picture: how many are done, of how many, and which. */
  onProgress?: (done: number, total: number, original: string) => void;
}

/** The local pictures of a text, each named once, in order of appearance. */
export function localImages(text: string): string[] {
  const seen = new Set<string>();
  for (const image of findImages(text)) if (!isRemote(image.target)) seen.add(image.target);
  return [...seen];
}

/**
 * Uploads every local picture of `text` (named from `folder`, the document's,
 * by the one rule of files/pictureLinks) to the
 * host, one after another. A picture that fails is listed with its reason
 * and the others go on; only a missing host or unreadable settings throw.
 */
export async function uploadAllInDocument(
  commandsUsed: ImageHostCommands,
  text: string,
  folder: string,
  options: UploadAllOptions = {},
): Promise<UploadAllOutcome> {
  const originals = localImages(text);
  const outcome: UploadAllOutcome = { successes: [], failures: [] };
  if (originals.length === 0) return outcome;
  const host = await currentHost(commandsUsed, options.preferred);
  for (const [index, original] of originals.entries()) {
    options.onProgress?.(index, originals.length, original);
    try {
      const { path, bytes } = await readLocalPicture(
        (p) => commandsUsed.readImageBytes(p),
        original,
        folder,
        options.projectDir ?? '',
      );
      const name = path.slice(path.lastIndexOf('/') + 1) || 'image';
      const { url } = await uploadToHost(commandsUsed, host, bytes, name, mimeForPath(path));
      outcome.successes.push({ original, url });
    } catch (error) {
      outcome.failures.push({ original, error: error instanceof Error ? error.message : String(error) });
    }
  }
  options.onProgress?.(originals.length, originals.length, '');
  return outcome;
}

/**
 * `text` with the target of every image whose target is an uploaded
 * original replaced by its URL; other text, titles included, stays.
 */
export function rewriteImageTargets(text: string, successes: UploadAllOutcome['successes']): string {
  return rewriteTargets(text, findImages(text), new Map(successes.map((s) => [s.original, s.url])));
}

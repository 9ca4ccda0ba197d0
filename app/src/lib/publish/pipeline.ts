// Publishing one document to a channel: the document's local images are
// uploaded first, one after another, their references rewritten to the
// returned addresses, the body converted for the platform, and the post made
// last, so that a failure before the post publishes nothing.

import type {
  ChannelConfig,
  PlatformConfig,
  PostImageUploadResult,
  PublishInput,
  PublishResult,
  Result,
} from '../ipc/bindings';
import { imageTypeOf } from '../files/imageTypes';
import { chapterTitle, frontMatterBlock } from '../files/frontMatter';
import { isRemotePicture, pictureCandidates, readFirstFound } from '../files/pictureLinks';
import { PublishStepError, type PublishStep } from './publishErrors';

/** The commands the pipeline needs; the real ones are the back end's, tests pass their own. */
export interface PublishCommands {
  readImageBytes(path: string): Promise<Result<number[], string>>;
  uploadImage(
    platform: PlatformConfig['platform'],
    bytes: number[],
    filename: string,
    mime: string,
    config: PlatformConfig,
  ): Promise<Result<PostImageUploadResult, string>>;
  convertMarkdownToHtml(markdown: string): Promise<Result<string, string>>;
  /** Ends the calling window's running conversion (Pandoc is killed); nothing when none runs. */
  stopConversion(): Promise<Result<null, string>>;
  publish(
    platform: PlatformConfig['platform'],
    input: PublishInput,
    config: PlatformConfig,
  ): Promise<Result<PublishResult, string>>;
}

/** An image chosen as the post's cover, already in memory. */
export interface CoverImage {
  name: string;
  mime: string;
  bytes: number[];
}

/** What the dialog collected. */
export interface PublishFields {
  title: string;
  slug: string;
  status: string;
  tags: string[];
  excerpt?: string;
  cover?: CoverImage | null;
}

/** Progress of one publication, reported as it goes. */
export type PublishProgress =
  | { step: 'image'; index: number; total: number; target: string }
  | { step: 'cover' }
  | { step: 'convert' }
  | { step: 'post' };

/** The platforms this version can create posts on. */
export const PUBLISHABLE: readonly PlatformConfig['platform'][] = [
  'medium',
  'wordpress_com',
  'ghost',
  'wordpress_self_hosted',
];

/** The channel's settings without its own id and name: what the commands take. */
export function configOf(channel: ChannelConfig): PlatformConfig {
  const { id: _id, name: _name, ...config } = channel;
  return config as PlatformConfig;
}

/**
 * The text without its front matter (files/frontMatter: a block at the very
 * start between a "---" line and a "---" or "..." line made of "key: value"
 * pairs). Any other text between two "---" lines at the start is the
 * chapter's own, such as a scene break opening it, and is kept.
 */
export function stripFrontMatter(text: string): string {
  const block = frontMatterBlock(text);
  return block ? text.slice(block.end) : text;
}

/**
 * A post's title: the chapter's title by the rule the export follows too
 * (files/frontMatter): its front matter's title, else its first level-1
 * heading; empty when there is none.
 */
export function titleOf(text: string): string {
  return chapterTitle(text);
}

/** Han characters: a title made of them is spelled in pinyin for its slug. */
const HAN = /\p{Script=Han}/u;

/**
 * A URL slug made from a title: lower-case Latin letters, digits and "-".
 * Han characters become their pinyin when `pinyin` is given (it spells a
 * whole text, syllables apart), so that Chinese titles tell posts apart.
 * Empty when nothing is left (a title in another script): the post is then
 * sent without a slug and the platform makes one.
 */
export function slugOf(title: string, pinyin?: (text: string) => string): string {
  const spelled = pinyin && HAN.test(title) ? pinyin(title) : title;
  return spelled
    .toLowerCase()
    .replace(/[^a-z0-9\s-]/g, '')
    .trim()
    .replace(/\s+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-|-$/g, '');
}

/** Whether a title holds Han characters (its slug needs the pinyin). */
export function needsPinyin(title: string): boolean {
  return HAN.test(title);
}

/** Loads the pinyin spelling the slugs use; the library is large, so only when a title needs it. */
export async function loadPinyin(): Promise<(text: string) => string> {
  const { pinyin } = await import('pinyin-pro');
  // Syllables apart, and punctuation between words (a full-width comma) a space.
  return (text) =>
    pinyin(text, { toneType: 'none', type: 'array', v: true, nonZh: 'consecutive' })
      .join(' ')
      .replace(/[^\p{L}\p{N}\s-]/gu, ' ');
}

/** The statuses a platform takes, in menu order. */
export function statusesOf(platform: PlatformConfig['platform']): string[] {
  switch (platform) {
    case 'medium':
      return ['draft', 'unlisted', 'public'];
    case 'ghost':
      return ['draft', 'published'];
    default:
      return ['draft', 'pending', 'private', 'publish'];
  }
}

/** The status a platform's menu starts at: a Medium post is public, any other a draft. */
export function defaultStatusOf(platform: PlatformConfig['platform']): string {
  return platform === 'medium' ? 'public' : 'draft';
}

/** An inline image reference: where its target starts and ends in the text. */
export interface ImageReference {
  target: string;
  start: number;
  end: number;
}

const IMAGE = /!\[[^\]]*\]\(([^)\s]+)(\s+"[^"]*")?\s*\)/g;

/** The inline images of a Markdown text, in order. */
export function findImages(text: string): ImageReference[] {
  const found: ImageReference[] = [];
  for (const match of text.matchAll(IMAGE)) {
    const target = match[1];
    const start = (match.index ?? 0) + match[0].indexOf('(') + 1;
    found.push({ target, start, end: start + target.length });
  }
  return found;
}

/** Whether an image target is already on the web (or inline data). */
export const isRemote = isRemotePicture;

/**
 * Reads a local picture named `target` in a chapter of `folder` by the one
 * rule of where picture links point (files/pictureLinks): the chapter's
 * folder, then the project's. Rejects with the reason the first place gave.
 */
export async function readLocalPicture(
  read: (path: string) => Promise<Result<number[], string>>,
  target: string,
  folder: string,
  projectDir: string,
): Promise<{ path: string; bytes: number[] }> {
  const { path, data } = await readFirstFound(pictureCandidates(projectDir, folder, target), read);
  return { path, bytes: data };
}

export { imageTypeOf } from '../files/imageTypes';

/** The text with each target that has a new address replaced, alt texts and titles kept. */
export function rewriteTargets(text: string, references: ImageReference[], urls: Map<string, string>): string {
  let out = '';
  let at = 0;
  for (const reference of references) {
    const url = urls.get(reference.target);
    if (url === undefined) continue;
    out += text.slice(at, reference.start) + url;
    at = reference.end;
  }
  return out + text.slice(at);
}

function unwrap<T>(result: Result<T, string>, prefix: (error: string) => string): T {
  if (result.status === 'error') throw new Error(prefix(result.error));
  return result.data;
}

function unwrapStep<T>(result: Result<T, string>, step: PublishStep, target: string): T {
  if (result.status === 'error') throw new PublishStepError(step, target, result.error);
  return result.data;
}

/** A publication the writer stopped before its post was sent. */
export class PublishStopped extends Error {
  constructor() {
    super('stopped');
    this.name = 'PublishStopped';
  }
}

/**
 * Publishes `text` (the document at `documentPath`, in the project at
 * `projectDir`) to the channel. Every
 * local image is uploaded before the post; a missing file, a file that is not
 * an image or a failed upload stops the publication before anything is posted.
 * Once `stopped` says so, no further step starts and a conversion that fails
 * was stopped: it rejects with PublishStopped.
 */
export async function publishDocument(
  commands: PublishCommands,
  channel: ChannelConfig,
  documentPath: string,
  text: string,
  fields: PublishFields,
  onProgress: (progress: PublishProgress) => void = () => {},
  projectDir = '',
  stopped: () => boolean = () => false,
): Promise<PublishResult> {
  const step = (progress: PublishProgress) => {
    if (stopped()) throw new PublishStopped();
    onProgress(progress);
  };
  const config = configOf(channel);
  const platform = config.platform;
  // Nothing is uploaded for a post that cannot be made.
  if (!PUBLISHABLE.includes(platform)) throw new Error(`unknown platform: ${platform}`);
  const body = stripFrontMatter(text);
  const references = findImages(body);
  const local = references.filter((reference) => !isRemote(reference.target));
  // A target named twice is uploaded twice; its last address wins.
  const urls = new Map<string, string>();
  const folder = documentPath.slice(0, documentPath.lastIndexOf('/'));
  let done = 0;
  for (const reference of local) {
    step({ step: 'image', index: done, total: local.length, target: reference.target });
    const mime = imageTypeOf(reference.target);
    if (mime === null) throw new PublishStepError('notImage', reference.target);
    const { path, bytes } = await readLocalPicture(
      (p) => commands.readImageBytes(p),
      reference.target,
      folder,
      projectDir,
    ).catch((error: unknown) => {
      throw new PublishStepError(
        'readFailed',
        reference.target,
        error instanceof Error ? error.message : String(error),
      );
    });
    const name = path.slice(path.lastIndexOf('/') + 1);
    const uploaded = unwrapStep(
      await commands.uploadImage(platform, bytes, name, mime, config),
      'uploadFailed',
      reference.target,
    );
    urls.set(reference.target, uploaded.url);
    done += 1;
  }
  let cover: Partial<PublishInput> = {};
  if (fields.cover) {
    step({ step: 'cover' });
    const uploaded = unwrapStep(
      await commands.uploadImage(platform, fields.cover.bytes, fields.cover.name, fields.cover.mime, config),
      'uploadFailed',
      fields.cover.name,
    );
    cover = {
      feature_image_url: uploaded.url,
      ...(uploaded.attachment_id > 0 ? { featured_media_id: uploaded.attachment_id } : {}),
    };
  }
  const markdown = rewriteTargets(body, references, urls);
  let content = markdown;
  let bodyFormat: PublishInput['body_format'] = 'markdown';
  if (platform !== 'medium') {
    step({ step: 'convert' });
    const converted = await commands.convertMarkdownToHtml(markdown);
    if (converted.status === 'error' && stopped()) throw new PublishStopped();
    content = unwrap(converted, (error) => error);
    bodyFormat = 'html';
  }
  const input: PublishInput = {
    title: fields.title.trim(),
    body: content,
    body_format: bodyFormat,
    tags: fields.tags,
    ...(fields.slug ? { slug: fields.slug } : {}),
    status: fields.status,
    ...(fields.excerpt ? { excerpt: fields.excerpt } : {}),
    ...cover,
  };
  step({ step: 'post' });
  return unwrap(await commands.publish(platform, input, config), (error) => error);
}

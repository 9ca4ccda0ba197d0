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

const OPENING = /^---[ \t]*$/;
const CLOSING = /^(---|\.\.\.)[ \t]*$/;
/** "key: value", or "key:" with its value on the lines below. */
const KEY_LINE = /^[A-Za-z_][\w-]*[ \t]*:([ \t]|$)/;
/** A line of the value above it: indented, or a list item. */
const VALUE_LINE = /^([ \t]+\S|-([ \t]|$))/;
const COMMENT_LINE = /^[ \t]*#/;

/**
 * The text without its front matter: a block at the very start between a
 * "---" line and a "---" (or "...") line whose lines are "key: value" pairs
 * (with their indented or listed values, comments and blank lines). Any other
 * text between two "---" lines at the start is the chapter's own, such as a
 * scene break opening it, and is kept.
 */
export function stripFrontMatter(text: string): string {
  let start = 0;
  let keys = 0;
  let comments = 0;
  for (let index = 0; ; index++) {
    const newline = text.indexOf('\n', start);
    const end = newline === -1 ? text.length : newline + 1;
    const line = text.slice(start, end).replace(/\r?\n$/, '');
    start = end;
    if (index === 0) {
      if (!OPENING.test(line)) return text;
    } else if (CLOSING.test(line)) {
      // Only comments, and no key, make a block of notes, not front matter.
      return keys > 0 || comments === 0 ? text.slice(end) : text;
    } else if (KEY_LINE.test(line)) {
      keys += 1;
    } else if (COMMENT_LINE.test(line)) {
      comments += 1;
    } else if (line.trim() !== '' && !(keys > 0 && VALUE_LINE.test(line))) {
      return text;
    }
    if (newline === -1) return text;
  }
}

/** The first "# heading" line's text, trimmed; empty when there is none. */
export function titleOf(text: string): string {
  const match = /^#\s+(.+)$/m.exec(text);
  return match ? match[1].trim() : '';
}

/** A URL slug made from a title; "post" when nothing is left. */
export function slugOf(title: string): string {
  const slug = title
    .toLowerCase()
    .replace(/[^a-z0-9\s-]/g, '')
    .trim()
    .replace(/\s+/g, '-')
    .replace(/-+/g, '-');
  return slug === '' ? 'post' : slug;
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
export function isRemote(target: string): boolean {
  return /^(https?:\/\/|data:)/i.test(target);
}

/** The absolute path of a local picture named in a document of `folder`. */
export function localPath(target: string, folder: string): string {
  if (target.startsWith('/')) return target;
  const relative = target.startsWith('./') ? target.slice(2) : target;
  let decoded = relative;
  try {
    decoded = decodeURI(relative);
  } catch {
    // kept as written
  }
  return `${folder}/${decoded}`;
}

export { IMAGE_TYPES, imageTypeOf } from '../files/imageTypes';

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

/**
 * Publishes `text` (the document at `documentPath`) to the channel. Every
 * local image is uploaded before the post; a missing file, a file that is not
 * an image or a failed upload stops the publication before anything is posted.
 */
export async function publishDocument(
  commands: PublishCommands,
  channel: ChannelConfig,
  documentPath: string,
  text: string,
  fields: PublishFields,
  onProgress: (progress: PublishProgress) => void = () => {},
): Promise<PublishResult> {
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
    onProgress({ step: 'image', index: done, total: local.length, target: reference.target });
    const path = localPath(reference.target, folder);
    const mime = imageTypeOf(path);
    if (mime === null) throw new PublishStepError('notImage', reference.target);
    const bytes = unwrapStep(await commands.readImageBytes(path), 'readFailed', reference.target);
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
    onProgress({ step: 'cover' });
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
    onProgress({ step: 'convert' });
    content = unwrap(await commands.convertMarkdownToHtml(markdown), (error) => error);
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
  onProgress({ step: 'post' });
  return unwrap(await commands.publish(platform, input, config), (error) => error);
}

// One run of the publish dialog: the fields the writer edits, and the
// publication's progress, outcome or failure.

import type { ChannelConfig, ClipboardImage, PublishResult, Result } from '../ipc/bindings';
import {
  configOf,
  defaultStatusOf,
  imageTypeOf,
  loadPinyin,
  needsPinyin,
  publishDocument,
  PublishStopped,
  slugOf,
  statusesOf,
  titleOf,
  type CoverImage,
  type PublishCommands,
  type PublishProgress,
} from './pipeline';
import { t } from '../i18n';
import { describeError } from '../errors/backendErrors';
import { PublishStepError } from './publishErrors';
import { TagPicker } from './tagPicker.svelte';
import { postFieldsOf } from '../files/frontMatter';

/** The texts the session shows, in the interface's language. */
export interface SessionMessages {
  titleRequired: string;
  noClipboardImage: string;
  clipboardFailed: (error: string) => string;
}

export class PublishSession {
  title = $state('');
  slug = $state('');
  status = $state('');
  excerpt = $state('');
  readonly tags = new TagPicker();
  busy = $state(false);
  /** The writer asked the running publication to stop; its outcome is still to come. */
  stopping = $state(false);
  /** The last publication was stopped before its post was sent. */
  stopped = $state(false);
  #cancelling = false;
  progress = $state<PublishProgress | null>(null);
  error = $state('');
  result = $state<PublishResult | null>(null);
  cover = $state.raw<CoverImage | null>(null);
  /** The cover as an address the dialog can show. */
  coverPreview = $state('');
  readonly statuses: string[];

  constructor(
    readonly channel: ChannelConfig,
    readonly path: string,
    readonly text: string,
    private readonly commands: PublishCommands,
    private readonly readClipboardImage: () => Promise<Result<ClipboardImage, string>> = async () => ({
      status: 'error',
      error: 'no image',
    }),
    private readonly listTags: (
      config: ReturnType<typeof configOf>,
    ) => Promise<Result<string[], string>> = async () => ({ status: 'ok', data: [] }),
    /** The project the document is in: picture links written from its folder are found there. */
    readonly projectDir = '',
  ) {
    // The front matter fills what it names; the title by the rule the export follows.
    const fields = postFieldsOf(text);
    this.title = titleOf(text);
    this.slug = slugOf(this.title);
    for (const tag of fields.tags) this.tags.add(tag);
    this.excerpt = fields.excerpt ?? '';
    this.statuses = statusesOf(channel.platform);
    this.status = defaultStatusOf(channel.platform);
  }

  /**
   * Spells a Chinese title's slug in pinyin once the library has loaded,
   * unless the writer has changed the slug or the title meanwhile. Without
   * the library the slug stays as it is (empty: the platform makes one).
   */
  async prepareSlug(load: () => Promise<(text: string) => string> = loadPinyin): Promise<void> {
    const title = this.title;
    const slug = this.slug;
    if (!needsPinyin(title)) return;
    try {
      const pinyin = await load();
      if (this.title === title && this.slug === slug) this.slug = slugOf(title, pinyin);
    } catch (error) {
      console.error('[publish] pinyin failed to load:', error);
    }
  }

  /** Fetches the channel's existing tags for the suggestions. */
  loadTags(): Promise<void> {
    return this.tags.load(() => this.listTags(configOf(this.channel)));
  }

  /** Takes an image file as the cover. */
  async chooseCover(file: File): Promise<void> {
    const bytes = Array.from(new Uint8Array(await file.arrayBuffer()));
    this.setCover({ name: file.name, mime: file.type || 'image/png', bytes });
  }

  /** Takes the first of the dropped files as the cover when it is an image. */
  async dropCover(files: readonly File[]): Promise<void> {
    const file = files[0];
    if (file?.type.startsWith('image/')) await this.chooseCover(file);
  }

  /** Takes the first of the files dropped from the desktop as the cover when it is an image file. */
  async dropCoverPaths(paths: readonly string[]): Promise<void> {
    const path = paths[0];
    const mime = path === undefined ? null : imageTypeOf(path);
    if (path === undefined || mime === null || this.busy) return;
    this.error = '';
    const read = await this.commands.readImageBytes(path);
    if (read.status === 'error') {
      this.error = read.error;
      return;
    }
    this.setCover({ name: path.slice(path.lastIndexOf('/') + 1), mime, bytes: read.data });
  }

  setCover(cover: CoverImage | null): void {
    this.cover = cover;
    this.coverPreview = cover ? dataAddress(cover) : '';
  }

  /** Takes the clipboard's image as the cover. */
  async pasteCover(messages: SessionMessages): Promise<void> {
    this.error = '';
    try {
      const read = await this.readClipboardImage();
      if (read.status === 'error') throw new Error(read.error);
      const subtype = read.data.mime.split('/')[1] ?? 'png';
      this.setCover({ name: `clipboard.${subtype}`, mime: read.data.mime, bytes: read.data.bytes });
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      this.error = /no image/i.test(text) ? messages.noClipboardImage : messages.clipboardFailed(text);
    }
  }

  /** Publishes; a missing title is refused before anything is sent. */
  async publish(messages: Pick<SessionMessages, 'titleRequired'>): Promise<void> {
    if (this.busy) return;
    if (this.title.trim() === '') {
      this.error = messages.titleRequired;
      return;
    }
    this.busy = true;
    this.stopping = false;
    this.stopped = false;
    this.error = '';
    this.result = null;
    try {
      this.result = await publishDocument(
        this.commands,
        this.channel,
        this.path,
        this.text,
        {
          title: this.title,
          slug: this.slug.trim(),
          status: this.status,
          tags: this.tags.chosen,
          excerpt: this.excerpt.trim(),
          cover: this.cover,
        },
        (progress) => (this.progress = progress),
        this.projectDir,
        () => this.stopping,
      );
    } catch (error) {
      // One outcome: a step that failed once the writer stopped was stopped,
      // except the post, which was on its way: its failure is told as it is.
      const posting = this.progress?.step === 'post';
      if (error instanceof PublishStopped || (this.stopping && !posting)) this.stopped = true;
      else this.error = publishErrorText(error);
    } finally {
      this.busy = false;
      this.progress = null;
    }
  }

  /**
   * Stops the running publication: its conversion is ended and no further
   * step starts. A post already on its way decides the outcome.
   */
  async stop(): Promise<void> {
    if (!this.busy || this.#cancelling) return;
    this.stopping = true;
    // A stop that reached the back end before the conversion had begun there
    // found nothing to stop: the writer's next Stop asks again.
    this.#cancelling = true;
    try {
      await this.commands.stopConversion();
    } finally {
      this.#cancelling = false;
    }
  }
}

/** What the publish dialog shows for a failure, in the interface's language. */
function publishErrorText(error: unknown): string {
  if (error instanceof PublishStepError) {
    const params = { target: error.target, detail: describeError(error.detail) };
    if (error.step === 'notImage') return t('publish.error.notImage', params);
    return t(error.step === 'readFailed' ? 'publish.error.readFailed' : 'publish.error.uploadFailed', params);
  }
  return describeError(error instanceof Error ? error.message : String(error));
}

const CHUNK = 0x8000;

/** An image's bytes as a "data:" address. */
function dataAddress(image: CoverImage): string {
  let binary = '';
  for (let i = 0; i < image.bytes.length; i += CHUNK) binary += String.fromCharCode(...image.bytes.slice(i, i + CHUNK));
  return `data:${image.mime};base64,${btoa(binary)}`;
}

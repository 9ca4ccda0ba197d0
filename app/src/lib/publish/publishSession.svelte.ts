// One run of the publish dialog: the fields the writer edits, and the
// publication's progress, outcome or failure.

import type { ChannelConfig, ClipboardImage, PublishResult, Result } from '../ipc/bindings';
import { publishDocument, slugOf, statusesOf, titleOf, type CoverImage, type PublishCommands, type PublishProgress } from './pipeline';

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
  tagText = $state('');
  busy = $state(false);
  progress = $state<PublishProgress | null>(null);
  error = $state('');
  result = $state<PublishResult | null>(null);
  cover = $state.raw<CoverImage | null>(null);
  readonly statuses: string[];

  constructor(
    readonly channel: ChannelConfig,
    readonly path: string,
    readonly text: string,
    private readonly commands: PublishCommands,
    private readonly readClipboardImage: () => Promise<Result<ClipboardImage, string>> = async () => ({ status: 'error', error: 'no image' }),
  ) {
    this.title = titleOf(text);
    this.slug = slugOf(this.title);
    this.statuses = statusesOf(channel.platform);
    this.status = this.statuses[0];
  }

  get tags(): string[] {
    const seen = new Set<string>();
    return this.tagText
      .split(',')
      .map((tag) => tag.trim())
      .filter((tag) => tag !== '' && !seen.has(tag) && seen.add(tag) !== undefined);
  }

  /** Takes the clipboard's image as the cover. */
  async pasteCover(messages: SessionMessages): Promise<void> {
    this.error = '';
    try {
      const read = await this.readClipboardImage();
      if (read.status === 'error') throw new Error(read.error);
      const subtype = read.data.mime.split('/')[1] ?? 'png';
      this.cover = { name: `clipboard.${subtype}`, mime: read.data.mime, bytes: read.data.bytes };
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
    this.error = '';
    this.result = null;
    try {
      this.result = await publishDocument(
        this.commands,
        this.channel,
        this.path,
        this.text,
        { title: this.title, slug: this.slug, status: this.status, tags: this.tags, cover: this.cover },
        (progress) => (this.progress = progress),
      );
    } catch (error) {
      this.error = error instanceof Error ? error.message : String(error);
    } finally {
      this.busy = false;
      this.progress = null;
    }
  }
}

// One run of the publish dialog: the fields the writer edits, and the
// publication's progress, outcome or failure.

import type { ChannelConfig, PublishResult } from '../ipc/bindings';
import { publishDocument, slugOf, statusesOf, titleOf, type PublishCommands, type PublishProgress } from './pipeline';

export class PublishSession {
  title = $state('');
  slug = $state('');
  status = $state('');
  tagText = $state('');
  busy = $state(false);
  progress = $state<PublishProgress | null>(null);
  error = $state('');
  result = $state<PublishResult | null>(null);
  readonly statuses: string[];

  constructor(
    readonly channel: ChannelConfig,
    readonly path: string,
    readonly text: string,
    private readonly commands: PublishCommands,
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

  /** Publishes; a missing title is refused before anything is sent. */
  async publish(messages: { titleRequired: string }): Promise<void> {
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
        { title: this.title, slug: this.slug, status: this.status, tags: this.tags },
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

import { describe, expect, it } from 'vitest';

import type { ChannelConfig, PublishInput } from '../ipc/bindings';
import type { PublishCommands } from './pipeline';
import { PublishSession } from './publishSession.svelte';

const channel: ChannelConfig = { id: 'c', name: 'Mine', platform: 'medium', token: 't' };

function commands(posted: PublishInput[]): PublishCommands {
  return {
    readImageBytes: async () => ({ status: 'ok', data: [1] }),
    uploadImage: async () => ({ status: 'ok', data: { url: 'https://cdn/x.png', attachment_id: 0 } }),
    convertMarkdownToHtml: async (m) => ({ status: 'ok', data: m }),
    publish: async (_p, input) => {
      posted.push(input);
      return { status: 'ok', data: { url: 'https://medium.example/p', remote_id: 'p' } };
    },
  };
}

describe('PublishSession', () => {
  it('fills the fields from the text and publishes them', async () => {
    const posted: PublishInput[] = [];
    const session = new PublishSession(channel, '/b/c.md', '# My Chapter\n\n![a](a.png)', commands(posted));
    expect([session.title, session.slug, session.status, session.statuses]).toEqual(['My Chapter', 'my-chapter', 'public', ['public', 'draft', 'unlisted']]);
    session.tagText = ' fiction, , Fiction,fiction ';
    await session.publish({ titleRequired: 'Title is required.' });
    expect(session.result?.url).toBe('https://medium.example/p');
    expect(posted[0].tags).toEqual(['fiction', 'Fiction']);
    expect(posted[0].body).toBe('# My Chapter\n\n![a](https://cdn/x.png)');
    expect(session.busy).toBe(false);
  });

  it('refuses an empty title without sending anything', async () => {
    const posted: PublishInput[] = [];
    const session = new PublishSession(channel, '/b/c.md', 'no heading', commands(posted));
    await session.publish({ titleRequired: 'Title is required.' });
    expect(session.error).toBe('Title is required.');
    expect(posted).toEqual([]);
  });
});

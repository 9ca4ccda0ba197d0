// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';

import { i18n } from '../i18n';
import type { ChannelConfig, PublishInput } from '../ipc/bindings';
import type { PublishCommands } from './pipeline';
import { PublishSession } from './publishSession.svelte';

const channel: ChannelConfig = { id: 'c', name: 'Mine', platform: 'medium', token: 't' };

function commands(posted: PublishInput[]): PublishCommands {
  return {
    readImageBytes: async () => ({ status: 'ok', data: [1] }),
    uploadImage: async () => ({ status: 'ok', data: { url: 'https://cdn/x.png', attachment_id: 0 } }),
    convertMarkdownToHtml: async (m) => ({ status: 'ok', data: m }),
    stopConversion: async () => ({ status: 'ok', data: null }),
    publish: async (_p, input) => {
      posted.push(input);
      return { status: 'ok', data: { url: 'https://medium.example/p', remote_id: 'p' } };
    },
  };
}

const messages = {
  titleRequired: 'Title is required.',
  noClipboardImage: 'No image found in the clipboard.',
  clipboardFailed: (error: string) => `Could not read from clipboard: ${error}`,
};

describe('PublishSession', () => {
  // The step the writer stops at is held until the stop has been asked for;
  // what it answers then is its outcome. A post on its way cannot be called
  // back: its failure is told as it is, not as a stop.
  it.each([
    { at: 'convert', answers: 'error', outcome: 'stopped', sent: ['upload', 'convert'] },
    { at: 'upload', answers: 'ok', outcome: 'stopped', sent: ['upload'] },
    { at: 'post', answers: 'ok', outcome: 'published', sent: ['upload', 'convert', 'post'] },
    { at: 'post', answers: 'error', outcome: 'failed', sent: ['upload', 'convert', 'post'] },
  ] as const)('stopped during the $at step answering $answers: $outcome', async ({ at, answers, outcome, sent }) => {
    const wp: ChannelConfig = {
      id: 'w',
      name: 'Blog',
      platform: 'wordpress_com',
      site_id_or_domain: 's',
      access_token: 'a',
    };
    const calls: string[] = [];
    let asked = () => {};
    const stopAsked = new Promise<void>((resolve) => (asked = resolve));
    const held = async <T>(step: string, data: T) => {
      calls.push(step);
      if (step === at) await stopAsked;
      if (step !== at || answers === 'ok') return { status: 'ok', data } as const;
      const error =
        step === 'convert' ? 'Pandoc conversion failed: stopped before Pandoc finished' : 'HTTP 403: slug is taken';
      return { status: 'error', error } as const;
    };
    const stops: string[] = [];
    const session = new PublishSession(wp, '/b/c.md', '# Title\n\n![a](a.png)', {
      ...commands([]),
      uploadImage: () => held('upload', { url: 'https://cdn/x.png', attachment_id: 0 }),
      convertMarkdownToHtml: (m) => held('convert', m),
      publish: () => held('post', { url: 'https://blog.example/p', remote_id: 'p' }),
      stopConversion: async () => {
        stops.push('stop');
        asked();
        return { status: 'ok', data: null };
      },
    });
    const publishing = session.publish(messages);
    await vi.waitFor(() => expect(calls.at(-1)).toBe(at));
    expect(session.busy).toBe(true);
    await session.stop();
    expect(session.stopping).toBe(true);
    await publishing;
    expect(calls).toEqual(sent);
    expect(stops).toEqual(['stop']);
    expect(session.busy).toBe(false);
    expect(session.error).toBe(outcome === 'failed' ? 'HTTP 403: slug is taken' : '');
    expect(session.stopped).toBe(outcome === 'stopped');
    expect(session.result?.url).toBe(outcome === 'published' ? 'https://blog.example/p' : undefined);
    // Nothing runs: a Stop does nothing.
    await session.stop();
    expect(stops).toEqual(['stop']);
  });

  it("takes a Chinese chapter's title, tags and excerpt from its front matter, and spells the slug in pinyin", async () => {
    const posted: PublishInput[] = [];
    const text = '---\ntitle: 第一章 雾起\ntags: [雾港, 小说]\nexcerpt: 雾从海上来。\n---\n# 第一章\n\n正文';
    const session = new PublishSession(channel, '/书/第一卷/第一章.md', text, commands(posted));
    expect([session.title, session.slug, session.tags.chosen, session.excerpt]).toEqual([
      '第一章 雾起',
      '',
      ['雾港', '小说'],
      '雾从海上来。',
    ]);
    await session.prepareSlug();
    expect(session.slug).toBe('di-yi-zhang-wu-qi');
    // A slug the writer typed meanwhile is kept.
    const typed = new PublishSession(channel, '/书/a.md', '# 第二章', commands(posted));
    let release = (_: (text: string) => string) => {};
    const loading = typed.prepareSlug(() => new Promise((resolve) => (release = resolve)));
    typed.slug = 'mine';
    release((t) => t);
    await loading;
    expect(typed.slug).toBe('mine');
    await session.publish(messages);
    expect(posted[0]).toMatchObject({ title: '第一章 雾起', slug: 'di-yi-zhang-wu-qi', tags: ['雾港', '小说'] });
  });

  it('fills the fields from the text and publishes them', async () => {
    const posted: PublishInput[] = [];
    const session = new PublishSession(channel, '/b/c.md', '# My Chapter\n\n![a](a.png)', commands(posted));
    expect([session.title, session.slug, session.status, session.statuses]).toEqual([
      'My Chapter',
      'my-chapter',
      'public',
      ['draft', 'unlisted', 'public'],
    ]);
    for (const tag of [' fiction', '', 'Fiction', 'fiction ']) session.tags.add(tag);
    session.slug = '   ';
    session.excerpt = '  A river at dawn. ';
    await session.publish({ titleRequired: 'Title is required.' });
    expect(session.result?.url).toBe('https://medium.example/p');
    expect(posted[0].tags).toEqual(['fiction', 'Fiction']);
    // A slug cleared to spaces is left out; the excerpt goes trimmed.
    expect('slug' in posted[0]).toBe(false);
    expect(posted[0].excerpt).toBe('A river at dawn.');
    expect(posted[0].body).toBe('# My Chapter\n\n![a](https://cdn/x.png)');
    expect(session.busy).toBe(false);
  });

  it('takes a clipboard image as the cover and sends its address with the post', async () => {
    const posted: PublishInput[] = [];
    const wp: ChannelConfig = {
      id: 'w',
      name: 'Blog',
      platform: 'wordpress_com',
      site_id_or_domain: 's',
      access_token: 't',
    };
    const base = commands(posted);
    const uploads: string[] = [];
    const session = new PublishSession(
      wp,
      '/b/c.md',
      '# T',
      {
        ...base,
        uploadImage: async (_p, bytes, name, mime) => {
          uploads.push(`${name} ${mime} ${bytes.length}`);
          return { status: 'ok', data: { url: 'https://w/cover.png', attachment_id: 57 } };
        },
      },
      async () => ({ status: 'ok', data: { bytes: [137, 80], mime: 'image/png', width: 1, height: 1 } }),
    );
    await session.pasteCover(messages);
    expect(session.cover?.name).toBe('clipboard.png');
    await session.publish(messages);
    expect(uploads).toEqual(['clipboard.png image/png 2']);
    expect(posted[0].feature_image_url).toBe('https://w/cover.png');
    expect(posted[0].featured_media_id).toBe(57);
  });

  it('takes a chosen or dropped image file as the cover, and no other file', async () => {
    const session = new PublishSession(channel, '/b/c.md', '# T', commands([]));
    await session.dropCover([
      new File(['notes'], 'notes.txt', { type: 'text/plain' }),
      new File([new Uint8Array([1])], 'b.png', { type: 'image/png' }),
    ]);
    expect(session.cover).toBeNull();
    await session.dropCover([new File([new Uint8Array([0xff, 0xd8])], 'a.jpg', { type: 'image/jpeg' })]);
    expect(session.cover).toEqual({ name: 'a.jpg', mime: 'image/jpeg', bytes: [0xff, 0xd8] });
    expect(session.coverPreview).toBe('data:image/jpeg;base64,/9g=');
    // A file that names no type is taken as a PNG.
    await session.chooseCover(new File([new Uint8Array([137])], 'cover'));
    expect(session.cover?.mime).toBe('image/png');
    session.setCover(null);
    expect([session.cover, session.coverPreview]).toEqual([null, '']);
  });

  it('takes an image file dropped from the desktop by its path, and leaves other files alone', async () => {
    const read: string[] = [];
    const base = commands([]);
    const session = new PublishSession(channel, '/b/c.md', '# T', {
      ...base,
      readImageBytes: async (path) => {
        read.push(path);
        return path.endsWith('gone.png')
          ? { status: 'error', error: `File not found: ${path}` }
          : { status: 'ok', data: [7] };
      },
    });
    await session.dropCoverPaths(['/p/notes.md', '/p/a.png']);
    expect([read, session.cover]).toEqual([[], null]);
    await session.dropCoverPaths(['/p/Cover.JPG', '/p/notes.md']);
    expect(session.cover).toEqual({ name: 'Cover.JPG', mime: 'image/jpeg', bytes: [7] });
    await session.dropCoverPaths(['/p/gone.png']);
    expect(session.error).toBe('File not found: /p/gone.png');
    expect(session.cover?.name).toBe('Cover.JPG');
  });

  it("suggests the channel's tags, listed with its settings without id and name", async () => {
    const asked: unknown[] = [];
    const ghost: ChannelConfig = { id: 'g', name: 'Site', platform: 'ghost', admin_url: 'https://g', api_key: 'k:00' };
    const session = new PublishSession(ghost, '/b/c.md', '# T', commands([]), undefined, async (config) => {
      asked.push(config);
      return { status: 'ok', data: ['News', 'news'] };
    });
    await session.loadTags();
    expect(asked).toEqual([{ platform: 'ghost', admin_url: 'https://g', api_key: 'k:00' }]);
    expect(session.tags.available).toEqual(['News', 'news']);
  });

  it.each([
    ['no image on clipboard: the clipboard holds no image', 'No image found in the clipboard.'],
    ['clipboard init failed: no display', 'Could not read from clipboard: clipboard init failed: no display'],
  ])('a clipboard answering %j shows %j', async (error, shown) => {
    const session = new PublishSession(channel, '/b/c.md', '# T', commands([]), async () => ({
      status: 'error',
      error,
    }));
    await session.pasteCover(messages);
    expect(session.error).toBe(shown);
    expect(session.cover).toBeNull();
  });

  it('refuses an empty title without sending anything', async () => {
    const posted: PublishInput[] = [];
    const session = new PublishSession(channel, '/b/c.md', 'no heading', commands(posted));
    await session.publish({ titleRequired: 'Title is required.' });
    expect(session.error).toBe('Title is required.');
    expect(posted).toEqual([]);
  });

  describe('in Chinese', () => {
    afterEach(() => void (i18n.locale = 'en'));

    it.each([
      [
        'a picture that cannot be read',
        { readImageBytes: async () => ({ status: 'error' as const, error: 'File not found: /b/图/a.png' }) },
        '读取 图/a.png 失败：找不到文件：/b/图/a.png',
      ],
      [
        'an address that is not one',
        {
          uploadImage: async () => ({
            status: 'error' as const,
            error: 'Network error: not an absolute http or https URL',
          }),
        },
        '上传图片 图/a.png 失败：网络错误：不是完整的 http 或 https 地址',
      ],
    ])('tells why %s stopped the publication', async (_case, failing, shown) => {
      i18n.locale = 'zh-CN';
      await Promise.all([i18n.load('zh-CN'), i18n.loadParts(['publish', 'errors'])]);
      const posted: PublishInput[] = [];
      const session = new PublishSession(channel, '/b/c.md', '# 第一章\n\n![图](图/a.png)', {
        ...commands(posted),
        ...failing,
      });
      await session.publish({ titleRequired: '' });
      expect(session.error).toBe(shown);
      expect(posted).toEqual([]);
    });
  });
});

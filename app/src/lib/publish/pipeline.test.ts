// @vitest-environment node
import { describe, expect, it } from 'vitest';

import sharedFrontMatterCases from '../../../../core/tests/fixtures/front_matter_cases.json';
import type { ChannelConfig, PlatformConfig, PublishInput, Result } from '../ipc/bindings';
import {
  findImages,
  imageTypeOf,
  loadPinyin,
  publishDocument,
  slugOf,
  stripFrontMatter,
  titleOf,
  type PublishCommands,
  type PublishProgress,
} from './pipeline';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const fail = (error: string): Result<never, string> => ({ status: 'error', error });

/** Commands that record what they receive, in order. */
function recorder(files: Record<string, number[]>, overrides: Partial<PublishCommands> = {}) {
  const calls: string[] = [];
  let posted: PublishInput | null = null;
  let n = 0;
  const commands: PublishCommands = {
    async readImageBytes(path) {
      calls.push(`read ${path}`);
      return path in files ? ok(files[path]) : fail(`File not found: ${path}`);
    },
    async uploadImage(platform, bytes, filename, mime, config: PlatformConfig) {
      calls.push(`upload ${platform} ${filename} ${mime} ${bytes.length} ${config.platform}`);
      n += 1;
      return ok({ url: `https://cdn.example/${n}/${filename}`, attachment_id: 0 });
    },
    async convertMarkdownToHtml(markdown) {
      calls.push('convert');
      return ok(`<html>${markdown}</html>`);
    },
    async stopConversion() {
      calls.push('stop');
      return ok(null);
    },
    async publish(platform, input) {
      calls.push(`publish ${platform}`);
      posted = input;
      return ok({ url: 'https://medium.example/p/1', remote_id: '1' });
    },
    ...overrides,
  };
  return { commands, calls, posted: () => posted };
}

const medium: ChannelConfig = { id: 'c1', name: 'Mine', platform: 'medium', token: 't' };
const wordpress: ChannelConfig = {
  id: 'c2',
  name: 'Blog',
  platform: 'wordpress_com',
  site_id_or_domain: 's',
  access_token: 'a',
};
const fields = { title: ' Chapter One ', slug: 'chapter-one', status: 'public', tags: ['x'] };

describe('publishDocument', () => {
  const text = [
    '---\ntitle: t\n---\n# Chapter One',
    '![first](./img/a.JPG "A title") and ![remote](HTTP://x.example/r.png) ![data](data:image/png;base64,AA)',
    '![again](./img/a.JPG) ![abs](/pics/b.png)',
  ].join('\n');
  const files = { '/book/img/a.JPG': [1, 2, 3], '/pics/b.png': [4] };

  it('uploads every local image before the post and rewrites only their targets', async () => {
    const { commands, calls, posted } = recorder(files);
    const progress: PublishProgress[] = [];
    const result = await publishDocument(commands, medium, '/book/ch1.md', text, fields, (p) => progress.push(p));
    expect(result.url).toBe('https://medium.example/p/1');
    expect(calls).toEqual([
      'read /book/img/a.JPG',
      'upload medium a.JPG image/jpeg 3 medium',
      'read /book/img/a.JPG',
      'upload medium a.JPG image/jpeg 3 medium',
      'read /pics/b.png',
      'upload medium b.png image/png 1 medium',
      'publish medium',
    ]);
    const input = posted()!;
    expect(input.body_format).toBe('markdown');
    expect(input.title).toBe('Chapter One');
    // The front matter is gone; a target named twice takes its last address.
    expect(input.body).toBe(
      '# Chapter One\n![first](https://cdn.example/2/a.JPG "A title") and ![remote](HTTP://x.example/r.png) ' +
        '![data](data:image/png;base64,AA)\n![again](https://cdn.example/2/a.JPG) ![abs](https://cdn.example/3/b.png)',
    );
    expect(progress.map((p) => (p.step === 'image' ? `${p.index + 1}/${p.total}` : p.step))).toEqual([
      '1/3',
      '2/3',
      '3/3',
      'post',
    ]);
  });

  const ghost: ChannelConfig = { id: 'g', name: 'Site', platform: 'ghost', admin_url: 'https://g', api_key: 'a:b' };
  const selfHosted: ChannelConfig = {
    id: 'w',
    name: 'Own',
    platform: 'wordpress_self_hosted',
    site_url: 'https://w',
    username: 'u',
    app_password: 'p',
  };

  it.each([
    [wordpress, 0, { feature_image_url: 'https://cdn.example/1/c.png' }],
    [ghost, 0, { feature_image_url: 'https://cdn.example/1/c.png' }],
    [selfHosted, 57, { feature_image_url: 'https://cdn.example/1/c.png', featured_media_id: 57 }],
  ] as const)('converts to HTML for %s.platform and posts the cover', async (channel, attachment, expected) => {
    let n = 0;
    const { commands, calls, posted } = recorder(files, {
      async uploadImage(platform, _bytes, filename) {
        calls.push(`upload ${platform} ${filename}`);
        n += 1;
        return ok({ url: `https://cdn.example/${n}/${filename}`, attachment_id: attachment });
      },
    });
    const cover = { name: 'c.png', mime: 'image/png', bytes: [1] };
    await publishDocument(commands, channel, '/book/ch1.md', '# T\n\ntext', { ...fields, cover });
    expect(calls).toEqual([`upload ${channel.platform} c.png`, 'convert', `publish ${channel.platform}`]);
    expect(posted()!.body_format).toBe('html');
    expect(posted()!.body).toBe('<html># T\n\ntext</html>');
    expect({ feature_image_url: posted()!.feature_image_url, featured_media_id: posted()!.featured_media_id }).toEqual({
      featured_media_id: undefined,
      ...expected,
    });
  });

  it.each([
    ['a missing image', '![m](gone.png)', 'Read failed for gone.png: File not found: /book/gone.png'],
    ['a private file', '![k](../.ssh/id_rsa)', 'Read failed for ../.ssh/id_rsa: not an image file'],
    ['a document', '![k](/etc/passwd)', 'Read failed for /etc/passwd: not an image file'],
  ])('stops at %s before anything is published', async (_case, body, message) => {
    const { commands, calls } = recorder(files);
    await expect(
      publishDocument(commands, medium, '/book/ch1.md', `![ok](./img/a.JPG)\n${body}`, fields),
    ).rejects.toThrow(message);
    expect(calls.filter((c) => c.startsWith('publish'))).toEqual([]);
    expect(calls.some((c) => c.includes('id_rsa') || c.includes('passwd'))).toBe(false);
  });

  it('uploads nothing for a platform it does not know', async () => {
    const { commands, calls } = recorder(files);
    const unknown = { id: 'x', name: 'Site', platform: 'blogger', url: 'https://b' } as unknown as ChannelConfig;
    await expect(publishDocument(commands, unknown, '/book/ch1.md', '![a](img/a.JPG)', fields)).rejects.toThrow(
      'unknown platform: blogger',
    );
    expect(calls).toEqual([]);
  });

  it('finds the pictures of a chapter in a folder by the one rule, old and new links alike', async () => {
    const book = { '/书/.kestrane/images/paste-1.png': [1], '/书/.kestrane/images/paste-2.png': [2, 2] };
    const { commands, calls, posted } = recorder(book);
    const chapter = '# 第一章\n![pasted image](../.kestrane/images/paste-1.png)\n![old](.kestrane/images/paste-2.png)';
    await publishDocument(commands, medium, '/书/第一卷/第一章.md', chapter, fields, () => {}, '/书');
    expect(calls).toEqual([
      'read /书/.kestrane/images/paste-1.png',
      'upload medium paste-1.png image/png 1 medium',
      'read /书/第一卷/.kestrane/images/paste-2.png',
      'read /书/.kestrane/images/paste-2.png',
      'upload medium paste-2.png image/png 2 medium',
      'publish medium',
    ]);
    expect(posted()!.body).toBe(
      '# 第一章\n![pasted image](https://cdn.example/1/paste-1.png)\n![old](https://cdn.example/2/paste-2.png)',
    );
    // Missing everywhere: the reason names the chapter's own folder, and nothing is posted.
    const none = recorder({});
    await expect(
      publishDocument(
        none.commands,
        medium,
        '/书/第一卷/第一章.md',
        '![x](.kestrane/images/x.png)',
        fields,
        () => {},
        '/书',
      ),
    ).rejects.toThrow('Read failed for .kestrane/images/x.png: File not found: /书/第一卷/.kestrane/images/x.png');
    expect(none.calls).not.toContain('publish medium');
  });

  it('reports a failed upload with the image and stops', async () => {
    const { commands, calls } = recorder(files, { uploadImage: async () => fail('Network error: refused') });
    await expect(publishDocument(commands, medium, '/book/ch1.md', '![a](img/a.JPG)', fields)).rejects.toThrow(
      'Image upload failed for img/a.JPG: Network error: refused',
    );
    expect(calls).toEqual(['read /book/img/a.JPG']);
  });
});

describe('the dialog fields', () => {
  it.each([
    ['# Chapter One  \ntext', 'Chapter One', 'chapter-one'],
    ['intro\n#  Ünïcode: Title!\n', 'Ünïcode: Title!', 'ncode-title'],
    ['no heading', '', ''],
    ['#hashtag only', '', ''],
    ['#\nNext line', '', ''],
    ['---\ntitle: "From: the front matter"\n---\n# Heading', 'From: the front matter', 'from-the-front-matter'],
  ])('%j gives the title %j and the slug %j', (text, title, slug) => {
    expect(titleOf(text)).toBe(title);
    expect(slugOf(title)).toBe(slug);
  });

  it.each([
    ['第一章 雾起', 'di-yi-zhang-wu-qi'],
    ['第二章 雾起', 'di-er-zhang-wu-qi'],
    ['绿色的 Fog，2 号', 'lv-se-de-fog-2-hao'],
    ['Hello, World!', 'hello-world'],
    // No Latin letters and no Han: no slug, and the platform makes one.
    ['Ночь', ''],
    ['（）', ''],
  ])('the slug of %j is %j', async (title, slug) => {
    expect(slugOf(title, await loadPinyin())).toBe(slug);
  });

  // The same table runs against the export's reading in the back end (core/tests/pandoc_export_test.cpp).
  it.each(sharedFrontMatterCases.map((c) => [c.case, c.text, c.body] as const))(
    'front matter: %s',
    (_name, text, body) => {
      expect(stripFrontMatter(text)).toBe(body);
    },
  );

  it('knows image files', () => {
    expect(findImages('![a](x.png "t") ![](y.gif)').map((r) => r.target)).toEqual(['x.png', 'y.gif']);
    expect(['a.PNG', 'b.jpeg', 'c.svg', 'd.webp', 'e.txt', 'id_rsa', '.png', 'f.bmp'].map(imageTypeOf)).toEqual([
      'image/png',
      'image/jpeg',
      'image/svg+xml',
      'image/webp',
      null,
      null,
      null,
      null,
    ]);
  });
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ImageUploads } from './imageUploads.svelte';
import { NoticeStore } from '../notices/notices.svelte';
import { DocumentStore } from './documents.svelte';

describe('upload notices', () => {
  it('show each result, the "uploading" one only until its result arrives', async () => {
    const notices = new NoticeStore();
    const target = new EventTarget();
    const uploads = new ImageUploads({
      notices,
      tabs: { activeTab: null, documents: new DocumentStore() },
      project: { dirPath: '/book', config: null },
    });
    const stop = uploads.start(target as unknown as Window);
    const toast = (kind: string, message: string) =>
      target.dispatchEvent(new CustomEvent('image-host-toast', { detail: { kind, message } }));
    toast('info', 'Uploading a.png…');
    expect(notices.items.map((n) => n.detail)).toEqual(['Uploading a.png…']);
    toast('success', 'Uploaded to https://cdn/a.png');
    toast('info', 'Uploading b.png…');
    toast('error', 'Authentication rejected: bad key');
    expect(notices.items.map((n) => [n.key, n.detail])).toEqual([
      ['imageHost.notice', 'Uploaded to https://cdn/a.png'],
      ['imageHost.uploadFailed', 'Authentication rejected: bad key'],
    ]);
    stop();
    toast('error', 'after stop');
    expect(notices.items).toHaveLength(2);
    // start() loads the editor's upload module; let it finish inside the test.
    await import('../../lib/editor/imageHost');
  });
});

import { afterEach, describe, expect, it } from 'vitest';
import { connectImageUploads } from './imageUploads.svelte';
import { notices } from './notices.svelte';

describe('upload notices', () => {
  afterEach(() => notices.reset());

  it('show each result, the "uploading" one only until its result arrives', () => {
    const target = new EventTarget();
    connectImageUploads({ dirPath: '/book', config: null }, target as unknown as Window);
    const toast = (kind: string, message: string) => target.dispatchEvent(new CustomEvent('image-host-toast', { detail: { kind, message } }));
    toast('info', 'Uploading a.png…');
    expect(notices.items.map((n) => n.detail)).toEqual(['Uploading a.png…']);
    toast('success', 'Uploaded to https://cdn/a.png');
    toast('info', 'Uploading b.png…');
    toast('error', 'Authentication rejected: bad key');
    expect(notices.items.map((n) => [n.key, n.detail])).toEqual([
      ['imageHost.notice', 'Uploaded to https://cdn/a.png'],
      ['imageHost.uploadFailed', 'Authentication rejected: bad key'],
    ]);
  });
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import type { HostConfig, ImageHostSettings, Result } from '../ipc/bindings';
import { runUploadAll, type UploadAllNotice, type UploadDocument } from './uploadAll';
import {
  chooseHost,
  localImages,
  mimeForPath,
  NO_HOST_MESSAGE,
  rewriteImageTargets,
  uploadAllInDocument,
  type ImageHostCommands,
} from './uploads';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const fail = (error: string): Result<never, string> => ({ status: 'error', error });

const s3: HostConfig = {
  id: 's3-1',
  name: 'Bucket',
  provider: 's3',
  access_key_id: 'a',
  secret_access_key: 'b',
  bucket: 'pics',
  region: 'us-east-1',
};
const imgur: HostConfig = { id: 'im-1', name: 'imgur', provider: 'imgur', client_id: 'cid' };

/** A back end that holds pictures by path and records every upload call. */
function backend(files: Record<string, number[]>, opts: { settings?: ImageHostSettings; refuse?: string[] } = {}) {
  const calls: {
    provider: string;
    bytes: number[];
    filename: string;
    mime: string;
    config: Record<string, unknown>;
  }[] = [];
  const commands: ImageHostCommands = {
    getImageHostSettings: async () =>
      ok(opts.settings ?? { hosts: [s3, imgur], active_host_id: 's3-1', auto_on_paste: false }),
    readImageBytes: async (path) => (path in files ? ok(files[path]) : fail(`File not found: ${path}`)),
    upload: async (provider, bytes, filename, mime, config) => {
      calls.push({ provider, bytes, filename, mime, config: config as Record<string, unknown> });
      if (opts.refuse?.includes(filename)) return fail('Authentication rejected: bad key');
      return ok({ url: `https://cdn.test/${filename}`, remote_key: null });
    },
  };
  return { commands, calls };
}

describe('choosing the host', () => {
  const settings: ImageHostSettings = { hosts: [s3, imgur], active_host_id: 's3-1', auto_on_paste: true };
  it.each([
    ['the active host', undefined, 's3-1'],
    ["the project's preferred host", 'im-1', 'im-1'],
    ['the active host when the preferred one is gone', 'gone', 's3-1'],
  ])('takes %s', (_what, preferred, id) => {
    expect(chooseHost(settings, preferred).id).toBe(id);
  });
  it('says how to add one when none is configured or the active one is gone', () => {
    expect(() => chooseHost({ hosts: [], auto_on_paste: false })).toThrow(NO_HOST_MESSAGE);
    expect(() => chooseHost({ hosts: [s3], active_host_id: 'deleted', auto_on_paste: false })).toThrow(NO_HOST_MESSAGE);
  });
});

describe('the MIME type of a picture', () => {
  it.each([
    ['/p/Cover.PNG', 'image/png'],
    ['/p/scan.JPEG', 'image/jpeg'],
    ['/p/logo.svg', 'image/svg+xml'],
    ['/p/scan.bmp', 'image/bmp'],
    ['/p/favicon.ico', 'image/x-icon'],
    ['/p/.png', 'application/octet-stream'],
    ['/p.d/README', 'application/octet-stream'],
  ])('%s is %s', (path, mime) => expect(mimeForPath(path)).toBe(mime));
});

describe('uploading every local picture', () => {
  const text = [
    '![a](img/x.png "Dawn") and ![b](./img/y.JPG)',
    '![web](https://example.com/w.png) ![data](data:image/png;base64,AA==)',
    '![again](img/x.png) ![abs](/elsewhere/z.gif) ![spaced](img/my%20cat.png)',
  ].join('\n');
  const files = {
    '/book/img/x.png': [1, 2],
    '/book/img/y.JPG': [3],
    '/elsewhere/z.gif': [4],
    '/book/img/my cat.png': [5],
  };

  it('sends each local picture once, without its id and name, and skips the web ones', async () => {
    const { commands, calls } = backend(files);
    const progress: [number, number][] = [];
    const outcome = await uploadAllInDocument(commands, text, '/book', {
      onProgress: (done, total) => progress.push([done, total]),
    });
    expect(localImages(text)).toEqual(['img/x.png', './img/y.JPG', '/elsewhere/z.gif', 'img/my%20cat.png']);
    expect(calls.map((c) => [c.provider, c.filename, c.mime, c.bytes])).toEqual([
      ['s3', 'x.png', 'image/png', [1, 2]],
      ['s3', 'y.JPG', 'image/jpeg', [3]],
      ['s3', 'z.gif', 'image/gif', [4]],
      ['s3', 'my cat.png', 'image/png', [5]],
    ]);
    expect(calls[0].config).toEqual({
      provider: 's3',
      access_key_id: 'a',
      secret_access_key: 'b',
      bucket: 'pics',
      region: 'us-east-1',
    });
    expect(outcome.failures).toEqual([]);
    expect(progress).toEqual([
      [0, 4],
      [1, 4],
      [2, 4],
      [3, 4],
      [4, 4],
    ]);
  });

  it('keeps going past a picture that cannot be read or uploaded, and says why', async () => {
    const { commands } = backend({ '/book/img/x.png': [1], '/book/img/y.JPG': [3] }, { refuse: ['y.JPG'] });
    const outcome = await uploadAllInDocument(commands, '![a](img/x.png) ![b](img/gone.png) ![c](img/y.JPG)', '/book');
    expect(outcome.successes).toEqual([{ original: 'img/x.png', url: 'https://cdn.test/x.png' }]);
    expect(outcome.failures).toEqual([
      { original: 'img/gone.png', error: 'File not found: /book/img/gone.png' },
      { original: 'img/y.JPG', error: 'Authentication rejected: bad key' },
    ]);
  });

  it('rewrites every reference of an uploaded picture, keeping titles and other text', () => {
    const rewritten = rewriteImageTargets(text, [
      { original: 'img/x.png', url: 'https://cdn.test/x.png' },
      { original: '/elsewhere/z.gif', url: 'https://cdn.test/z.gif' },
    ]);
    expect(rewritten).toBe(
      [
        '![a](https://cdn.test/x.png "Dawn") and ![b](./img/y.JPG)',
        '![web](https://example.com/w.png) ![data](data:image/png;base64,AA==)',
        '![again](https://cdn.test/x.png) ![abs](https://cdn.test/z.gif) ![spaced](img/my%20cat.png)',
      ].join('\n'),
    );
  });
});

describe('the upload-all command', () => {
  function doc(path: string, text: string): UploadDocument & { steps: string[] } {
    const steps: string[] = [];
    return {
      path,
      steps,
      get text() {
        return steps.at(-1) ?? text;
      },
      setText(next: string) {
        steps.push(next);
      },
    };
  }

  function run(
    document: UploadDocument | null,
    commands: ImageHostCommands,
    projectDir: string | null = '/book',
    scratch = false,
  ) {
    const notices: UploadAllNotice[] = [];
    const progress: [number, number][] = [];
    const done = runUploadAll({
      commands,
      document: () => document,
      isScratch: () => scratch,
      projectDir: () => projectDir,
      preferredHost: () => null,
      progress: (d, t) => progress.push([d, t]),
      notify: (n) => notices.push(n),
    });
    return { done, notices, progress };
  }

  it('rewrites the uploaded links in one step and leaves a failed one as it was', async () => {
    const { commands } = backend({ '/book/ch/x.png': [1] });
    const document = doc('/book/ch/one.md', '![a](x.png) ![b](gone.png)');
    const { done, notices } = run(document, commands);
    await done;
    expect(document.steps).toEqual(['![a](https://cdn.test/x.png) ![b](gone.png)']);
    expect(notices).toEqual([
      {
        kind: 'warn',
        key: 'imageHost.uploadedSome',
        params: { done: 1, total: 2, failed: 1 },
        detail: 'gone.png: File not found: /book/ch/gone.png',
      },
    ]);
    // Under the Chinese interface the reason is Chinese too.
    i18n.locale = 'zh-CN';
    try {
      await Promise.all([i18n.load('zh-CN'), i18n.loadParts(['errors'])]);
      const again = run(doc('/book/ch/one.md', '![b](gone.png)'), commands);
      await again.done;
      expect(again.notices[0]).toMatchObject({ detail: 'gone.png: 找不到文件：/book/ch/gone.png' });
    } finally {
      i18n.locale = 'en';
    }
  });

  it('says a way of failing once for all the pictures that failed so', async () => {
    const { commands } = backend({ '/book/a.png': [1], '/book/b.png': [2], '/book/c.png': [3] });
    let attempt = 0;
    commands.upload = async () =>
      fail(
        `Network error: connection refused: Failed to connect to 127.0.0.1 port 18765 after ${attempt++} ms: Couldn't connect to server`,
      );
    const { done, notices } = run(doc('/book/one.md', '![a](a.png) ![b](b.png) ![g](gone.png) ![c](c.png)'), commands);
    await done;
    expect(notices).toEqual([
      {
        kind: 'warn',
        key: 'imageHost.uploadedSome',
        params: { done: 0, total: 4, failed: 4 },
        detail: [
          "a.png, b.png, c.png: Network error: connection refused: Failed to connect to 127.0.0.1 port 18765 after 0 ms: Couldn't connect to server",
          'gone.png: File not found: /book/gone.png',
        ].join('\n'),
      },
    ]);
  });

  it('uploads every picture of a chapter in a folder: links from the chapter and older ones from the project', async () => {
    const { commands, calls } = backend({
      '/书/.kestrane/images/paste-1.png': [1],
      '/书/.kestrane/images/paste-2.png': [2],
      '/书/.kestrane/images/3-x.png': [3],
      '/书/第一卷/img/4.png': [4],
    });
    const document = doc(
      '/书/第一卷/第一章.md',
      '![a](.kestrane/images/paste-1.png)\n![b](.kestrane/images/paste-2.png)\n![c](../.kestrane/images/3-x.png)\n![d](img/4.png)',
    );
    const { done, notices } = run(document, commands, '/书');
    await done;
    expect(calls.map((c) => c.filename)).toEqual(['paste-1.png', 'paste-2.png', '3-x.png', '4.png']);
    expect(notices).toEqual([{ kind: 'success', key: 'imageHost.uploadedAll', params: { count: 4 } }]);
  });

  it('says so when all went, when there is nothing, and when no host is set', async () => {
    const all = run(doc('/book/one.md', '![a](x.png)'), backend({ '/book/x.png': [1] }).commands);
    await all.done;
    expect(all.notices).toEqual([{ kind: 'success', key: 'imageHost.uploadedAll', params: { count: 1 } }]);

    const none = run(doc('/book/one.md', 'no pictures ![w](https://x/y.png)'), backend({}).commands);
    await none.done;
    expect(none.notices).toEqual([{ kind: 'info', key: 'imageHost.noLocalImages' }]);

    const document = doc('/book/one.md', '![a](x.png)');
    const noHost = run(
      document,
      backend({ '/book/x.png': [1] }, { settings: { hosts: [], auto_on_paste: false } }).commands,
    );
    await noHost.done;
    expect(noHost.notices).toEqual([{ kind: 'error', key: 'imageHost.uploadAllFailed', detail: NO_HOST_MESSAGE }]);
    expect(document.steps).toEqual([]);
  });

  it('takes the project folder for an unsaved file and refuses without one', async () => {
    const scratch = run(
      doc('/tmp/kestrane_scratch_1.md', '![a](x.png)'),
      backend({ '/book/x.png': [1] }).commands,
      '/book',
      true,
    );
    await scratch.done;
    expect(scratch.notices[0].kind).toBe('success');
    const nowhere = run(doc('/tmp/kestrane_scratch_1.md', '![a](x.png)'), backend({}).commands, null, true);
    await nowhere.done;
    expect(nowhere.notices).toEqual([{ kind: 'error', key: 'imageHost.needsSavedFile' }]);
    const nothing = run(null, backend({}).commands);
    expect(await nothing.done).toBeNull();
  });
});

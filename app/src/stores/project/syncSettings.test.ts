// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { i18n, type MessageParams, t, tIn } from '../../lib/i18n';
import type { Result, SyncConfig, SyncStatus } from '../../lib/ipc/bindings';
import { describeSyncFailure, describeSyncProblem } from '../../lib/settings/syncFailure';
import {
  MASKED_PASSWORD,
  plainHttpToAnotherHost,
  runSync,
  TimedSync,
  SyncSettings,
  type SyncBackend,
} from './syncSettings.svelte';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });

function setup(
  status: Result<SyncStatus, string>,
  { storedPassword = 'secret', testReply = ok(true) as Result<boolean, string> } = {},
) {
  const calls: string[] = [];
  let stored: SyncConfig = {
    enabled: true,
    webdav_url: 'https://dav.example/x',
    username: 'ana',
    password: storedPassword,
    interval_minutes: 30,
  };
  const backend: SyncBackend = {
    getSyncConfig: async () => ok({ ...stored, password: MASKED_PASSWORD, password_stored: stored.password !== '' }),
    saveSyncConfig: async (dir, config) => {
      calls.push(`save ${dir} ${config.password} ${config.interval_minutes}`);
      // As the back end does: the mask keeps what is stored.
      stored = { ...config, password: config.password === MASKED_PASSWORD ? stored.password : config.password };
      return ok(null);
    },
    syncNow: async (dir) => {
      calls.push(`sync ${dir}`);
      return status;
    },
    testSyncConnection: async (url, user, password, dir) => {
      calls.push(`test ${url} ${user} ${password} ${dir}`);
      return testReply;
    },
  };
  const sync = new SyncSettings({
    backend,
    filesChanged: async (dir, paths) => void calls.push(`changed ${dir} ${JSON.stringify(paths)}`),
    notify: (key, params) => void calls.push(`notify ${key} ${JSON.stringify(params)}`),
    rearm: async () => void calls.push('rearm'),
  });
  return { sync, calls, stored: () => stored };
}

const status = (
  downloaded: number,
  errors: string[] = [],
  more: Partial<SyncStatus> = {},
): Result<SyncStatus, string> =>
  ok({
    last_sync: '2026-12-13T10:00:00Z',
    files_uploaded: 2,
    files_downloaded: downloaded,
    errors,
    in_progress: false,
    changed: [],
    conflicts: [],
    ...more,
  });

describe('the sync section', () => {
  it('sends the masked password back, tests with the project, saves before a run and re-arms the timer', async () => {
    const { sync, calls } = setup(status(0));
    await sync.load('/p');
    expect(sync.config.password).toBe('');
    expect(sync.passwordStored).toBe(true);
    sync.config.interval_minutes = 12.7;
    await sync.test();
    await sync.syncNow();
    expect(calls).toEqual(['test https://dav.example/x ana **** /p', 'save /p **** 12', 'rearm', 'sync /p']);
    expect(sync.testResult).toBe(true);
    expect(sync.summary).toEqual({ uploaded: 2, downloaded: 0, errors: [], at: '2026-12-13T10:00:00Z' });
    expect(sync.activity).toBe('idle');
  });

  it('brings downloads to the open tabs, and shows per-file problems and a failed run', async () => {
    const run = setup(
      status(3, ['Upload a.md: WebDAV PUT … returned 507 Insufficient Storage'], {
        changed: ['/p/b.md', '/p/c.md', '/p/d.md'],
      }),
    );
    await run.sync.load('/p');
    await run.sync.syncNow();
    expect(run.calls.slice(-2)).toEqual(['sync /p', 'changed /p ["/p/b.md","/p/c.md","/p/d.md"]']);
    // A run that names the files it brought hands over just those.
    const named = setup(ok({ ...(status(1) as { data: SyncStatus }).data, changed: ['a.md'] }));
    await named.sync.load('/p');
    await named.sync.syncNow();
    expect(named.calls.at(-1)).toBe('changed /p ["a.md"]');
    expect(run.sync.summary?.errors).toHaveLength(1);

    const failed = setup({ status: 'error', error: 'JSON error: missing field' });
    await failed.sync.load('/p');
    await failed.sync.syncNow();
    expect(failed.sync.error).toBe('JSON error: missing field');
    expect(failed.sync.summary).toBeNull();
    expect(failed.calls).not.toContain('recheck');
  });

  it('never makes the mask part of a typed password, and keeps, replaces or forgets the stored one', async () => {
    // No password stored: the field starts empty and what is typed is sent as typed.
    const none = setup(status(0), { storedPassword: '' });
    await none.sync.load('/p');
    expect(none.sync.config.password).toBe('');
    expect(none.sync.passwordStored).toBe(false);
    none.sync.config.password = 'typed';
    await none.sync.test();
    await none.sync.save();
    expect(none.calls).toEqual(['test https://dav.example/x ana typed /p', 'save /p typed 30', 'rearm']);
    expect(none.stored().password).toBe('typed');
    expect(none.sync.config.password).toBe('');
    expect(none.sync.passwordStored).toBe(true);

    // Stored: an empty field keeps it, typing replaces it, forgetting clears it.
    const kept = setup(status(0));
    await kept.sync.load('/p');
    await kept.sync.save();
    expect(kept.stored().password).toBe('secret');
    kept.sync.config.password = 'new one';
    await kept.sync.save();
    expect(kept.stored().password).toBe('new one');
    kept.sync.forgetPassword();
    await kept.sync.save();
    expect(kept.stored().password).toBe('');
    expect(kept.sync.passwordStored).toBe(false);
  });

  it("says an unreachable server in the writer's words, in both languages, without the address's password", async () => {
    const curl = "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server";
    const down = setup(status(0), { testReply: { status: 'error', error: `WebDAV connection test failed: ${curl}` } });
    await down.sync.load('/p');
    down.sync.config.webdav_url = 'http://ana:hunter2@127.0.0.1:9/dav';
    await down.sync.test();
    const failure = describeSyncFailure(down.sync.error, down.sync.config.webdav_url);
    expect(failure.detail).toBe(curl);
    await i18n.loadParts(['settings']);
    await i18n.load('zh-CN');
    const texts = (['en', 'zh-CN'] as const).map((locale) => tIn(locale, failure.key, failure.params));
    for (const text of texts) {
      expect(text).toContain('http://127.0.0.1:9/dav');
      expect(text).not.toContain('hunter2');
      expect(text).not.toContain('Failed to connect');
    }
    expect(texts[0]).toMatch(/address.*network.*server is running/);
    expect(texts[1]).toMatch(/地址.*联网.*服务器/);

    // A run that could not list the server is a failure said the same way, not a summary.
    const listing = setup(
      status(0, ['Failed to list remote: WebDAV PROPFIND failed: timed out after 60000 ms'], { last_sync: null }),
    );
    await listing.sync.load('/p');
    await listing.sync.syncNow();
    expect(listing.sync.summary).toBeNull();
    expect(describeSyncFailure(listing.sync.error, '').key).toBe('settings.sync.unreachable');
    // Anything else keeps the back end's words.
    expect(describeSyncFailure('JSON error: x', 'https://h').key).toBe('settings.sync.failed');
  });

  it('names the copy of a chapter changed on two computers, on the side that kept it and the side that received it', async () => {
    const conflicts = [
      { path: 'ch1.md', copy: 'ch1.conflict-20261213T224748.md', copy_made_here: true },
      { path: 'notes/b.md', copy: 'notes/b.conflict-20261213T224748-2.md', copy_made_here: false },
    ];
    const calls: string[] = [];
    await runSync(
      {
        backend: { syncNow: async () => status(1, [], { conflicts }) } as unknown as SyncBackend,
        filesChanged: async () => void calls.push('recheck'),
        notify: (key, params) => void calls.push(t(key, params)),
      },
      '/p',
    );
    expect(calls[0]).toBe('recheck');
    expect(calls[1]).toContain('ch1.conflict-20261213T224748.md');
    expect(calls[1]).toMatch(/^ch1\.md was changed here and on another computer/);
    expect(calls[2]).toContain('notes/b.conflict-20261213T224748-2.md');
    expect(calls[2]).toMatch(/two computers/);
  });

  it('tells a run that stopped before the disk filled up, naming the file, in both languages', async () => {
    const told: [string, MessageParams][] = [];
    const stopped =
      'Sync stopped: too little free disk space to download 第一卷/第一章.md. Free some space and sync again.';
    await runSync(
      {
        backend: { syncNow: async () => status(1, ['Download x.md: boom', stopped]) } as unknown as SyncBackend,
        filesChanged: async () => undefined,
        notify: (key, params) => void told.push([key, params ?? {}]),
      },
      '/p',
    );
    expect(told).toHaveLength(1);
    const [key, params] = told[0]!;
    // The errors' Chinese texts load beside the English ones without being waited for: here they are.
    await i18n.load('zh-CN');
    expect(tIn('en', key, params)).toBe(stopped);
    expect(tIn('zh-CN', key, params)).toBe(
      '同步已停止：磁盘剩余空间不足，无法下载 第一卷/第一章.md。请腾出一些空间后再同步。',
    );
  });

  it('tells the problems of an automatic run in a notice listing them, once while they stay the same', async () => {
    const told: [string, string | undefined][] = [];
    let reply: Result<SyncStatus, string> = status(1, []);
    const timed = new TimedSync({
      backend: { syncNow: async () => reply } as unknown as SyncBackend,
      filesChanged: async () => undefined,
      notify: (key, params, detail) => void told.push([t(key, params), detail]),
    });
    const run = async (next: Result<SyncStatus, string>) => {
      reply = next;
      await timed.run('/timed');
    };
    const file = 'Upload a: b.md: WebDAV PUT https://dav.example/x/a: b.md returned 507';
    const stopped = 'Sync stopped: too little free disk space to download c.md. Free some space and sync again.';
    const cases: [string, Result<SyncStatus, string>, [string, string | undefined][]][] = [
      ['a clean run tells nothing', status(1, []), []],
      [
        'a file not synced is told with its problem',
        status(1, [file]),
        [
          [
            'The automatic sync ran into problems, listed below; it tries again at its next run.',
            'Upload a: b.md: WebDAV PUT https://dav.example/x/a: b.md returned 507',
          ],
        ],
      ],
      ['the same problem at the next run is not told again', status(0, [file]), []],
      // The stop for want of room has its own notice, told by every run.
      [
        'a stop for want of room only',
        status(0, [stopped]),
        [['Sync stopped: too little free disk space to download c.md. Free some space and sync again.', undefined]],
      ],
      [
        'a run that could not start is told',
        { status: 'error', error: 'IO error: config unreadable' },
        [
          [
            'The automatic sync ran into problems, listed below; it tries again at its next run.',
            'IO error: config unreadable',
          ],
        ],
      ],
      ['a clean run in between', status(0, []), []],
      [
        'then the first problem again is told again',
        status(0, [file]),
        [
          [
            'The automatic sync ran into problems, listed below; it tries again at its next run.',
            expect.stringContaining('a: b.md') as unknown as string,
          ],
        ],
      ],
    ];
    for (const [what, next, expected] of cases) {
      told.length = 0;
      await run(next);
      expect(told, what).toEqual(expected);
    }
  });

  it("says a run's failures and each file's problem in Chinese, keeping the names and the server's reply", async () => {
    await i18n.loadParts(['settings']);
    await i18n.load('zh-CN');
    const failed = (error: string, locale: 'en' | 'zh-CN') => {
      const { key, params } = describeSyncFailure(error, 'https://h/dav', locale);
      return tIn(locale, key, params);
    };
    const cases: [string, string, string][] = [
      ['Sync is not enabled', 'failure', '同步失败：此文件夹尚未开启同步（请勾选“同步此文件夹”）。'],
      [
        'Failed to list remote: WebDAV PROPFIND https://h/dav/kestrane/Novel returned 502 Bad Gateway',
        'failure',
        '同步失败：无法列出服务器上的文件：WebDAV PROPFIND https://h/dav/kestrane/Novel 返回了 502 Bad Gateway',
      ],
      [
        "Failed to list the project's files: IO error: /p/卷一: Permission denied (os error 13)",
        'failure',
        '同步失败：无法列出此文件夹中的文件：',
      ],
      ['Upload x.md: the server holds a folder of that name', 'problem', '上传 x.md：服务器上有同名的文件夹'],
      [
        'Upload 第一章: 开端.md: changed on the server again during the sync; it goes at the next sync',
        'problem',
        '上传 第一章: 开端.md：同步期间服务器上的文件又被修改；下次同步时再上传',
      ],
      [
        'Download a.md: the local file changed during the sync; kept local',
        'problem',
        '下载 a.md：同步期间本地文件被修改；保留本地版本',
      ],
      [
        'Upload b.md: WebDAV PUT https://h/dav/kestrane/Novel/b.md returned 507 Insufficient Storage',
        'problem',
        '上传 b.md：WebDAV PUT https://h/dav/kestrane/Novel/b.md 返回了 507 Insufficient Storage',
      ],
      [
        'Download c.md: a file appeared at c.conflict-20261217T040000.md during the sync',
        'problem',
        '下载 c.md：同步期间 c.conflict-20261217T040000.md 处出现了一个文件',
      ],
    ];
    // English is the back end's own wording, as it came.
    for (const [error, kind] of cases) {
      if (kind === 'problem') expect(describeSyncProblem(error, 'en')).toBe(error);
    }
    expect(failed('JSON error: x', 'en')).toBe('Sync failed: JSON error: x');
    for (const [error, kind, said] of cases) {
      const text = kind === 'failure' ? failed(error, 'zh-CN') : describeSyncProblem(error, 'zh-CN');
      expect(text, error).toContain(said);
      expect(text).not.toMatch(/Failed to|Upload |Download |not enabled|returned|changed on|kept local|holds a folder/);
    }
  });

  it('says what to do when the server turns the account away, its own reply kept after it', async () => {
    await i18n.loadParts(['settings']);
    await i18n.load('zh-CN');
    const listing = 'WebDAV PROPFIND https://h/dav/kestrane/Novel returned';
    const cases: [string, RegExp, RegExp, string][] = [
      ['401 Unauthorized', /refused the user name or password/, /拒绝了用户名或密码/, '返回了 401 Unauthorized'],
      ['403 Forbidden', /may not use that folder/, /无权使用该文件夹/, '返回了 403 Forbidden'],
    ];
    for (const [reply, en, zh, zhReply] of cases) {
      const error = `Failed to list remote: ${listing} ${reply}`;
      const said = describeSyncFailure(error, 'https://h/dav', 'en');
      expect(tIn('en', said.key, said.params), reply).toMatch(en);
      expect(said.detail).toBe(`${listing} ${reply}`);
      const zhSaid = describeSyncFailure(error, 'https://h/dav', 'zh-CN');
      expect(tIn('zh-CN', zhSaid.key, zhSaid.params), reply).toMatch(zh);
      expect(zhSaid.detail).toBe(`WebDAV PROPFIND https://h/dav/kestrane/Novel ${zhReply}`);
    }
    // Another status, and a 401 inside a file's name, are not a refusal of the account.
    const other = describeSyncFailure(`Failed to list remote: ${listing} 4010 Odd`, 'https://h/dav', 'en');
    expect(other.key).toBe('settings.sync.listFailed');
  });

  it("says what to do when the server turns one file's transfer away, its reply on the line below", async () => {
    await i18n.loadParts(['settings']);
    await i18n.load('zh-CN');
    const file = 'https://h/dav/kestrane/Novel/%E7%AC%AC%E4%B8%80%E5%8D%B7/b%3A%20401.md';
    // [problem, English, Chinese]: what to check first, then the server's own reply.
    const cases: [string, string, string][] = [
      [
        `Upload 第一卷/b: 401.md: WebDAV PUT ${file} returned 401 Unauthorized`,
        `Upload 第一卷/b: 401.md: the server refused the user name or password. Check the “User name” and “Password” above, then sync again.\nWebDAV PUT ${file} returned 401 Unauthorized`,
        `上传 第一卷/b: 401.md：服务器拒绝了用户名或密码。请检查上方的“用户名”和“密码”，然后再同步。\nWebDAV PUT ${file} 返回了 401 Unauthorized`,
      ],
      [
        `Download 第一卷/b: 401.md: WebDAV GET ${file} returned 403 Forbidden`,
        `Download 第一卷/b: 401.md: the server accepted the user name and password, but this account may not use this file. Check the “WebDAV address”, or ask the server’s owner for access.\nWebDAV GET ${file} returned 403 Forbidden`,
        `下载 第一卷/b: 401.md：服务器接受了用户名和密码，但此账户无权使用此文件。请检查“WebDAV 地址”，或请服务器管理员开放权限。\nWebDAV GET ${file} 返回了 403 Forbidden`,
      ],
    ];
    for (const [problem, en, zh] of cases) {
      expect(describeSyncProblem(problem, 'en')).toBe(en);
      expect(describeSyncProblem(problem, 'zh-CN')).toBe(zh);
    }
    // Only a 401 or 403 reply is a refusal of the account; the name holding "401" is not.
    for (const reply of ['4010 Odd', '500 Internal Server Error']) {
      const problem = `Upload 第一卷/b: 401.md: WebDAV PUT ${file} returned ${reply}`;
      expect(describeSyncProblem(problem, 'en')).toBe(problem);
    }
  });

  it('warns about plain http to another machine only', () => {
    const cases: [string, boolean][] = [
      ['http://nas.local/dav', true],
      ['http://192.168.1.5:8080', true],
      ['https://nas.local/dav', false],
      ['http://127.0.0.1:8080', false],
      ['http://localhost/dav', false],
      ['http://[::1]:81/', false],
      ['not a url', false],
    ];
    for (const [url, warn] of cases) expect(plainHttpToAnotherHost(url), url).toBe(warn);
  });
});

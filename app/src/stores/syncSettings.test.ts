import { describe, expect, it } from 'vitest';

import type { Result, SyncConfig, SyncStatus } from '../lib/ipc/bindings';
import { MASKED_PASSWORD, plainHttpToAnotherHost, SyncSettings, type SyncBackend } from './syncSettings.svelte';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });

function setup(status: Result<SyncStatus, string>) {
  const calls: string[] = [];
  let stored: SyncConfig = { enabled: true, webdav_url: 'https://dav.example/x', username: 'ana', password: 'secret', interval_minutes: 30 };
  const backend: SyncBackend = {
    getSyncConfig: async () => ok({ ...stored, password: MASKED_PASSWORD }),
    saveSyncConfig: async (dir, config) => {
      calls.push(`save ${dir} ${config.password} ${config.interval_minutes}`);
      stored = config;
      return ok(null);
    },
    syncNow: async (dir) => {
      calls.push(`sync ${dir}`);
      return status;
    },
    testSyncConnection: async (url, user, password, dir) => {
      calls.push(`test ${url} ${user} ${password} ${dir}`);
      return ok(true);
    },
  };
  const sync = new SyncSettings({
    backend,
    filesChanged: async (dir, paths) => void calls.push(`changed ${dir} ${JSON.stringify(paths)}`),
    rearm: async () => void calls.push('rearm'),
  });
  return { sync, calls };
}

const status = (downloaded: number, errors: string[] = []): Result<SyncStatus, string> =>
  ok({ last_sync: '2026-12-13T10:00:00Z', files_uploaded: 2, files_downloaded: downloaded, errors, in_progress: false });

describe('the sync section', () => {
  it('sends the masked password back, tests with the project, saves before a run and re-arms the timer', async () => {
    const { sync, calls } = setup(status(0));
    await sync.load('/p');
    expect(sync.config.password).toBe(MASKED_PASSWORD);
    sync.config.interval_minutes = 12.7;
    await sync.test();
    await sync.syncNow();
    expect(calls).toEqual(['test https://dav.example/x ana **** /p', 'save /p **** 12', 'rearm', 'sync /p']);
    expect(sync.testResult).toBe(true);
    expect(sync.summary).toEqual({ uploaded: 2, downloaded: 0, errors: [], at: '2026-12-13T10:00:00Z' });
    expect(sync.activity).toBe('idle');
  });

  it('brings downloads to the open tabs, and shows per-file problems and a failed run', async () => {
    const run = setup(status(3, ['Upload a.md: WebDAV PUT … returned 507 Insufficient Storage']));
    await run.sync.load('/p');
    await run.sync.syncNow();
    expect(run.calls.slice(-2)).toEqual(['sync /p', 'changed /p null']);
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

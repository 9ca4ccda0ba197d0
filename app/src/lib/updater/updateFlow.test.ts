// @vitest-environment node
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';

import { UpdaterStore } from '../../stores/window/updater.svelte';
import { formatSize } from './formatSize';
import type { DownloadEvent, FoundUpdate } from './platform';
import { CHECK_TIMEOUT_MS, createUpdateFlow, SKIPPED_VERSION_KEY } from './updateFlow';

// The texts this screen brings with it, loaded as the page loads them before it renders.
beforeAll(() => i18n.loadParts(['updater']));

type Outcome = 'found' | 'none' | 'fails';

// A flow whose updater, boxes and storage are fakes the test steers and reads.
function setUp({ portable = false }: { portable?: boolean | 'fails' } = {}) {
  const store = new UpdaterStore();
  const shown: string[] = [];
  const answers: boolean[] = [];
  const storage = new Map<string, string>();
  let outcome: Outcome = 'found';
  let download: (emit: (e: DownloadEvent) => void) => Promise<void> = async () => {};
  const update: FoundUpdate = {
    version: '0.3.0',
    body: 'Faster saves.',
    downloadAndInstall: (emit) => download(emit),
  };
  const platform = {
    check: vi.fn(async (timeout: number) => {
      expect(timeout).toBe(CHECK_TIMEOUT_MS);
      if (outcome === 'fails') throw 'network down';
      return outcome === 'found' ? update : null;
    }),
    restart: vi.fn(async () => {}),
  };
  const isPortable = vi.fn(async () => {
    if (portable === 'fails') throw new Error('no answer');
    return portable;
  });
  const flow = createUpdateFlow({
    store,
    platform,
    dialogs: {
      message: async (text, { title, kind }) => void shown.push(`${kind} ${title}: ${text}`),
      confirm: async (text, { title, okLabel, cancelLabel }) => {
        shown.push(`ask ${title} [${okLabel}|${cancelLabel}]: ${text}`);
        return answers.shift() ?? false;
      },
    },
    storage: () => ({ getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) }),
    isPortable,
  });
  return {
    store,
    flow,
    shown,
    answers,
    storage,
    platform,
    isPortable,
    update,
    set outcome(value: Outcome) {
      outcome = value;
    },
    set download(fn: typeof download) {
      download = fn;
    },
  };
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('the update store', () => {
  it('counts the download and rounds its percent, never past 100', () => {
    const store = new UpdaterStore();
    store.setAvailable('0.3.0', null);
    store.startDownload(3000);
    store.recordChunk(1000);
    expect([store.phase, store.downloaded, store.percent]).toEqual(['downloading', 1000, 33]);
    store.recordChunk(2500);
    expect(store.percent).toBe(100);
    store.startDownload(0);
    store.recordChunk(500);
    expect([store.downloaded, store.percent]).toEqual([500, 0]);
    store.setError('broken');
    expect([store.phase, store.error, store.version]).toEqual(['error', 'broken', '0.3.0']);
    store.reset();
    expect([store.phase, store.version, store.error, store.downloaded, store.total]).toEqual([
      'idle',
      null,
      null,
      0,
      0,
    ]);
  });

  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [153_600, '150 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [2 ** 30, '1.0 GB'],
    [2048 * 2 ** 30, '2048 GB'],
  ])('shows %d bytes as %s', (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

describe('the update flow', () => {
  it('a silent check offers a new version without asking, and keeps quiet about a skipped one', async () => {
    const f = setUp();
    await f.flow.checkForUpdates({ silent: true });
    expect([f.store.phase, f.store.version, f.store.notes]).toEqual(['available', '0.3.0', 'Faster saves.']);
    expect(f.shown).toEqual([]);

    f.flow.skipPendingVersion();
    expect(f.storage.get(SKIPPED_VERSION_KEY)).toBe('0.3.0');
    expect(f.store.phase).toBe('idle');
    await f.flow.checkForUpdates({ silent: true });
    expect(f.store.phase).toBe('idle');

    // Asked for, the skipped version is offered again.
    await f.flow.checkForUpdates({ silent: false });
    expect(f.shown[0]).toBe(
      'ask Update Available [Update Now|Not Now]: New version v0.3.0 is available.\n\nFaster saves.\n\n' +
        'Download and install now? You will be asked whether to restart after install completes.',
    );
  });

  it('says when there is nothing new or the check failed, only when asked', async () => {
    const f = setUp();
    f.outcome = 'none';
    f.store.setAvailable('0.2.99', null);
    await f.flow.checkForUpdates({ silent: true });
    expect(f.store.phase).toBe('idle');
    await f.flow.checkForUpdates({ silent: false });
    f.outcome = 'fails';
    f.store.setAvailable('0.3.0', null);
    await f.flow.checkForUpdates({ silent: true });
    await f.flow.checkForUpdates({ silent: false });
    expect(f.shown).toEqual([
      'info No Updates: You are already on the latest version.',
      'error Update Check Failed: Could not check for updates. Please check your network connection.',
    ]);
    expect(f.store.phase).toBe('available'); // a failed check changes nothing
  });

  it('"Not Now" then "Remind Me Later" keeps the banner; "Skip This Version" stores the version', async () => {
    const f = setUp();
    await f.flow.checkForUpdates({ silent: true });
    f.answers.push(false, false);
    await f.flow.startUpdateFlow();
    expect(f.shown[1]).toBe(
      "ask Skip This Version? [Skip This Version|Remind Me Later]: Do you want to skip version v0.3.0?\n\nYou won't be " +
        "reminded about this version again. You'll still be notified when a newer version is released.",
    );
    expect(f.store.phase).toBe('available');
    expect(f.platform.check).toHaveBeenCalledTimes(1); // the remembered update is confirmed, not checked again

    f.answers.push(false, true);
    await f.flow.startUpdateFlow();
    expect([f.store.phase, f.storage.get(SKIPPED_VERSION_KEY)]).toEqual(['idle', '0.3.0']);
    // Forgotten: the banner's next Install checks again.
    await f.flow.startUpdateFlow();
    expect(f.platform.check).toHaveBeenCalledTimes(2);
  });

  it('follows the download through installing to ready, and restarts on request', async () => {
    const f = setUp();
    const seen: string[] = [];
    f.download = async (emit) => {
      seen.push(`${f.store.phase} ${f.store.total}`);
      emit({ event: 'Started', data: { contentLength: 2048 } });
      emit({ event: 'Progress', data: { chunkLength: 1024 } });
      seen.push(`${f.store.phase} ${f.store.percent}`);
      emit({ event: 'Progress', data: { chunkLength: 1024 } });
      emit({ event: 'Finished' });
      seen.push(f.store.phase);
    };
    f.answers.push(true);
    await f.flow.checkForUpdates({ silent: false });
    expect(seen).toEqual(['downloading 0', 'downloading 50', 'installing']);
    expect([f.store.phase, f.store.downloaded]).toEqual(['ready', 2048]);
    await f.flow.restartForUpdate();
    expect(f.platform.restart).toHaveBeenCalledOnce();

    f.flow.deferRestart();
    expect(f.store.phase).toBe('idle');
  });

  it('a refused download ends in the error phase with the reason, and a length not given leaves the bar empty', async () => {
    const f = setUp();
    f.download = async (emit) => {
      emit({ event: 'Started', data: { contentLength: null } });
      emit({ event: 'Progress', data: { chunkLength: 300 } });
      throw "The update's signature does not match the downloaded file";
    };
    f.answers.push(true);
    await f.flow.checkForUpdates({ silent: false });
    expect([f.store.phase, f.store.error, f.store.downloaded, f.store.percent]).toEqual([
      'error',
      "The update's signature does not match the downloaded file",
      300,
      0,
    ]);
  });

  it('a failed restart says how to finish by hand', async () => {
    const f = setUp();
    f.platform.restart.mockRejectedValueOnce(new Error('exec failed'));
    await f.flow.restartForUpdate();
    expect(f.shown).toEqual([
      'error Restart Failed: Could not restart Kestrane automatically.\n\nDetails: exec failed\n\n' +
        'Please quit and reopen the app manually to finish the update.',
    ]);
  });

  it('the menu check in portable mode only says so; without an answer it checks', async () => {
    const f = setUp({ portable: true });
    await f.flow.checkForUpdatesInteractively();
    expect(f.shown).toEqual(['info Check for Updates: Updates disabled in portable mode']);
    expect(f.platform.check).not.toHaveBeenCalled();

    const g = setUp({ portable: 'fails' });
    g.outcome = 'none';
    await g.flow.checkForUpdatesInteractively();
    expect(g.shown).toEqual(['info No Updates: You are already on the latest version.']);
  });
});

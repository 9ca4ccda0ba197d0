// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { Result, SyncConfigMasked } from '../ipc/bindings';
import { installLifecycle, type LifecycleEnvironment } from './lifecycle';

function makeEnv(configs: Record<string, Result<SyncConfigMasked, string>>) {
  const state = {
    dir: '/p' as string | null,
    timers: new Map<number, { callback: () => void; ms: number }>(),
    synced: [] as string[],
    errors: [] as unknown[][],
    handlers: new Map<string, () => void>(),
    closeHandler: null as (() => void) | null,
    closeRequests: 0,
    syncFails: false,
    /** Set: each run waits until it is called. */
    holdRuns: false,
    release: [] as (() => void)[],
  };
  let nextTimer = 0;
  const env: LifecycleEnvironment = {
    listenCloseRequests: async (handler) => {
      state.closeHandler = handler;
      return () => (state.closeHandler = null);
    },
    onCloseRequested: async () => state.closeRequests++,
    projectDir: () => state.dir,
    sync: {
      getSyncConfig: async (dir) => configs[dir] ?? { status: 'error', error: 'no config' },
      syncNow: async (dir) => {
        state.synced.push(dir);
        if (state.holdRuns) await new Promise<void>((resolve) => state.release.push(resolve));
        return state.syncFails ? { status: 'error', error: 'offline' } : { status: 'ok', data: null };
      },
    },
    events: {
      addEventListener: (name: string, handler: () => void) => state.handlers.set(name, handler),
      removeEventListener: (name: string) => state.handlers.delete(name),
    } as unknown as LifecycleEnvironment['events'],
    setInterval: (callback, ms) => {
      state.timers.set(++nextTimer, { callback, ms });
      return nextTimer;
    },
    clearInterval: (handle) => state.timers.delete(handle as number),
    console: { error: (...args: unknown[]) => state.errors.push(args) },
  };
  return { env, state };
}

const config = (enabled: boolean, minutes: number): Result<SyncConfigMasked, string> => ({
  status: 'ok',
  data: {
    enabled,
    webdav_url: 'https://dav.example',
    username: 'u',
    password: '****',
    interval_minutes: minutes,
    password_stored: true,
  },
});
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('window lifecycle', () => {
  it('hands close requests to the close handling and stops when removed', async () => {
    const { env, state } = makeEnv({});
    const { remove } = installLifecycle(env);
    await settle();
    state.closeHandler?.();
    expect(state.closeRequests).toBe(1);
    remove();
    expect(state.closeHandler).toBeNull();
    expect(state.handlers.size).toBe(0);
  });

  it('syncs the open folder when the page unloads, and nothing without one', async () => {
    const { env, state } = makeEnv({});
    installLifecycle(env);
    state.handlers.get('beforeunload')?.();
    state.dir = null;
    state.handlers.get('beforeunload')?.();
    expect(state.synced).toEqual(['/p']);
  });

  it.each([
    ['enabled with an interval', config(true, 5), 300_000],
    ['disabled', config(false, 5), null],
    ['without an interval', config(true, 0), null],
    ['unreadable', { status: 'error', error: 'bad toml' } as const, null],
  ])('arms the periodic sync only when it is %s', async (_name, cfg, period) => {
    const { env, state } = makeEnv({ '/p': cfg });
    installLifecycle(env);
    await settle();
    expect([...state.timers.values()].map((timer) => timer.ms)).toEqual(period === null ? [] : [period]);
  });

  it('syncs the folder open at each tick, logs failures, and re-arms for another folder', async () => {
    const { env, state } = makeEnv({ '/p': config(true, 1), '/q': config(false, 1) });
    const { autoSync, remove } = installLifecycle(env);
    await settle();
    const [timer] = state.timers.values();
    state.syncFails = true;
    timer.callback();
    await settle();
    expect(state.synced).toEqual(['/p']);
    expect(state.errors).toEqual([['Auto-sync failed:', 'offline']]);
    state.dir = '/q';
    await autoSync.arm();
    expect(state.timers.size).toBe(0);
    state.dir = '/p';
    await autoSync.arm();
    expect(autoSync.running).toBe(true);
    remove();
    expect(state.timers.size).toBe(0);
  });

  it('skips the ticks that come while its last run is still under way, and syncs at the next one after it', async () => {
    const { env, state } = makeEnv({ '/p': config(true, 1) });
    installLifecycle(env);
    await settle();
    const [timer] = state.timers.values();
    state.holdRuns = true;
    timer.callback();
    timer.callback();
    timer.callback();
    await settle();
    expect(state.synced).toEqual(['/p']);
    state.release.shift()?.();
    await settle();
    timer.callback();
    await settle();
    expect(state.synced).toEqual(['/p', '/p']);
  });
});

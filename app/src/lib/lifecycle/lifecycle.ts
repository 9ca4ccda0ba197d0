// What a window installs once when its root mounts: the close request handed
// to the page, a sync of the open project when the page unloads, and the
// periodic sync of the project.

import type { Result, SyncConfigMasked } from '../ipc/bindings';

/** The back end's sync commands, as the bindings give them. */
export interface LifecycleSync {
  getSyncConfig(projectDir: string): Promise<Result<SyncConfigMasked, string>>;
  syncNow(projectDir: string): Promise<Result<unknown, string>>;
}

export interface LifecycleEnvironment {
  /** Starts listening for the window's close requests; resolves the function that stops. */
  listenCloseRequests(handler: () => void): Promise<() => void>;
  onCloseRequested(): Promise<unknown>;
  /** Starts listening for the end of the session (the program told to end); resolves the function that stops. */
  listenSessionEnding?(handler: () => Promise<unknown>): Promise<() => void>;
  /** Keeps the window's unsaved text where the next start finds it. */
  onSessionEnding?(): Promise<unknown>;
  /** The folder open at this moment, or null. */
  projectDir(): string | null;
  sync: LifecycleSync;
  events: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  console: Pick<Console, 'error'>;
}

/** Starts or restarts the periodic sync for the folder open now; stops it when none is. */
export class AutoSync {
  readonly #env: LifecycleEnvironment;
  #timer: unknown = null;
  #generation = 0;
  /** A run of this timer is under way: the ticks meanwhile are skipped. */
  #busy = false;

  constructor(env: LifecycleEnvironment) {
    this.#env = env;
  }

  get running(): boolean {
    return this.#timer !== null;
  }

  arm = async (): Promise<void> => {
    this.stop();
    const generation = ++this.#generation;
    const dir = this.#env.projectDir();
    if (dir === null) return;
    let config: Result<SyncConfigMasked, string>;
    try {
      config = await this.#env.sync.getSyncConfig(dir);
    } catch {
      return;
    }
    // A later arm (another folder) or a stop wins over this one.
    if (generation !== this.#generation || config.status !== 'ok') return;
    const { enabled, interval_minutes: minutes } = config.data;
    if (!enabled || !(minutes > 0)) return;
    this.#timer = this.#env.setInterval(() => void this.#tick(), minutes * 60_000);
  };

  stop = (): void => {
    this.#generation++;
    if (this.#timer === null) return;
    this.#env.clearInterval(this.#timer);
    this.#timer = null;
  };

  async #tick(): Promise<void> {
    const dir = this.#env.projectDir();
    // A run that outlasts the interval (a large project, a slow server) is
    // not joined by another one waiting behind it at every tick: the next
    // tick after it ends syncs what changed meanwhile.
    if (dir === null || this.#busy) return;
    this.#busy = true;
    try {
      const result = await this.#env.sync.syncNow(dir);
      // Told as a failure of the call is.
      if (result.status === 'error') throw result.error;
    } catch (error) {
      this.#env.console.error('Auto-sync failed:', error);
    }
    this.#busy = false;
  }
}

/**
 * Installs the window's lifecycle duties; returns the function that removes
 * them. The auto-sync is returned too so that opening a folder or saving
 * its sync settings can re-arm it.
 */
export function installLifecycle(env: LifecycleEnvironment): { remove: () => void; autoSync: AutoSync } {
  const stops: (() => void)[] = [];
  let removed = false;
  const keep = (listening: () => Promise<() => void>, what: string): void => {
    try {
      listening().then(
        (stop) => (removed ? stop() : stops.push(stop)),
        (error: unknown) => env.console.error(`[lifecycle] failed to register ${what} handler:`, error),
      );
    } catch (error) {
      env.console.error(`[lifecycle] ${what} handler setup failed:`, error);
    }
  };
  keep(() => env.listenCloseRequests(() => void env.onCloseRequested()), 'close');
  const { listenSessionEnding, onSessionEnding } = env;
  if (listenSessionEnding && onSessionEnding) keep(() => listenSessionEnding(onSessionEnding), 'session end');

  const onUnload = (): void => {
    const dir = env.projectDir();
    if (dir !== null) env.sync.syncNow(dir).catch(() => undefined);
  };
  env.events.addEventListener('beforeunload', onUnload);

  const autoSync = new AutoSync(env);
  void autoSync.arm();

  return {
    autoSync,
    remove: () => {
      removed = true;
      for (const stop of stops.splice(0)) stop();
      env.events.removeEventListener('beforeunload', onUnload);
      autoSync.stop();
    },
  };
}

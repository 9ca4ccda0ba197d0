import { describe, expect, it, vi } from 'vitest';

import { boot, FORCE_SHOW_MS, type BootEnvironment } from './boot';
import { bootFailedPhaseName, cutText, failurePhaseName, StartupPhases } from './phases';

function recordingPhases(clock = { now: 0 }) {
  // Every line sent, in order, and the calls that carried them.
  const sent: [string, number][] = [];
  const calls: number[] = [];
  const console = { info: vi.fn(), warn: vi.fn(), table: vi.fn() };
  const phases = new StartupPhases({
    now: () => clock.now,
    mark: () => {
      throw new Error('marks unsupported');
    },
    send: async (lines) => {
      calls.push(lines.length);
      for (const { name, sinceStartMs } of lines) sent.push([name, sinceStartMs]);
    },
    console,
  });
  return { phases, sent, calls, console, clock };
}

describe('phase names', () => {
  it('cut an error message, not its prefix, to 120 characters', () => {
    const name = failurePhaseName('frontend.error:', 'x'.repeat(500));
    expect(name).toBe('frontend.error:' + 'x'.repeat(120));
    expect(failurePhaseName('frontend.reject:', 'short')).toBe('frontend.reject:short');
  });

  it('cut a boot failure to 120 characters with its prefix', () => {
    const name = bootFailedPhaseName('y'.repeat(300));
    expect(name).toHaveLength(120);
    expect(name.startsWith('frontend.main.boot-failed:yyy')).toBe(true);
  });

  it('never split a character made of two code units', () => {
    expect(cutText('😀'.repeat(130))).toBe('😀'.repeat(120));
  });
});

describe('the start-up report', () => {
  it('sends every recorded phase again with its time since the first, once, in one call with the lines held', async () => {
    const { phases, sent, calls, console, clock } = recordingPhases({ now: 100.04 });
    phases.logPhase('frontend.main.start');
    clock.now = 112.36;
    phases.markPhase('frontend.app.onMount.begin');
    clock.now = 130.1;
    phases.markPhase('frontend.app.first-paint');
    phases.startupReport();
    phases.startupReport();
    await Promise.resolve();
    expect(console.table).toHaveBeenCalledTimes(1);
    expect(phases.reportRows()).toEqual([
      { phase: 'frontend.main.start', 'since_start (ms)': 0, 'delta (ms)': 0 },
      { phase: 'frontend.app.onMount.begin', 'since_start (ms)': 12.3, 'delta (ms)': 12.3 },
      { phase: 'frontend.app.first-paint', 'since_start (ms)': 30.1, 'delta (ms)': 17.7 },
    ]);
    expect(sent).toEqual([
      ['frontend.main.start', 100.04],
      ['frontend.main.start', 0],
      ['frontend.app.onMount.begin', 12.3],
      ['frontend.app.first-paint', 30.1],
    ]);
    expect(calls).toEqual([4]);
    // After the report a line goes out as it comes.
    phases.logPhase('frontend.main.window-shown');
    expect(calls).toEqual([4, 1]);
  });

  it('sends nothing before any phase, and can still run once phases exist', () => {
    const { phases, sent, console } = recordingPhases();
    phases.startupReport();
    expect(console.table).not.toHaveBeenCalled();
    phases.markPhase('frontend.app.first-paint');
    phases.startupReport();
    expect(sent).toEqual([['frontend.app.first-paint', 0]]);
  });

  it('writes the phase and its detail to the console and survives a failed send', async () => {
    const console = { info: vi.fn(), warn: vi.fn(), table: vi.fn() };
    const phases = new StartupPhases({
      now: () => 1,
      mark: () => {},
      send: () => Promise.reject(new Error('down')),
      console,
    });
    phases.logPhase('frontend.main.before-mount', { hasTarget: false });
    phases.startupReport();
    await new Promise((resolve) => setTimeout(resolve));
    expect(console.info).toHaveBeenCalledWith('[startup] frontend.main.before-mount {"hasTarget":false}');
    expect(console.warn).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalledWith('[startup] invoke(log_startup_phase) failed', expect.any(Error));
  });
});

function bootEnvironment(overrides: Partial<BootEnvironment> = {}) {
  const { phases, sent, calls, console: phaseConsole } = recordingPhases();
  const frames: (() => void)[] = [];
  const idle: (() => void)[] = [];
  const timers: { callback: () => void; ms: number; cleared: boolean }[] = [];
  const events = new EventTarget();
  const window = { show: vi.fn(async () => null), setFocus: vi.fn(async () => null) };
  const env: BootEnvironment = {
    phases,
    translator: { init: vi.fn(async () => {}), preloadAll: vi.fn(async () => {}) },
    window,
    findTarget: () => document.createElement('div'),
    mount: vi.fn(),
    events: events as unknown as Window,
    requestFrame: (callback) => frames.push(callback),
    whenIdle: (task) => idle.push(task),
    setTimer: (callback, ms) => timers.push({ callback, ms, cleared: false }) - 1,
    clearTimer: (handle) => void (timers[handle as number].cleared = true),
    console: { error: vi.fn(), warn: vi.fn() },
    ...overrides,
  };
  return { env, sent, calls, frames, idle, timers, events, window, phaseConsole };
}

const names = (sent: [string, number][]) => sent.map(([name]) => name);

describe('the boot', () => {
  it('reports its phases in order, with the report in one call, and shows the window in the next frame', async () => {
    const { env, sent, calls, frames, idle, timers, window } = bootEnvironment();
    await boot(env);
    expect(env.mount).toHaveBeenCalledTimes(1);
    expect(window.show).not.toHaveBeenCalled();
    // The other languages' tables wait for the first frame, then for the page to be idle.
    expect(idle).toHaveLength(0);
    frames.forEach((frame) => frame());
    expect(env.translator.preloadAll).not.toHaveBeenCalled();
    idle.forEach((task) => task());
    expect(env.translator.preloadAll).toHaveBeenCalledTimes(1);
    expect(window.show).toHaveBeenCalledTimes(1);
    expect(window.setFocus).toHaveBeenCalledTimes(1);
    expect(timers[0]).toMatchObject({ ms: FORCE_SHOW_MS, cleared: true });
    expect(sent).toEqual([]);
    // The root's first paint reports.
    env.phases.startupReport();
    const started = [
      'frontend.main.start',
      'frontend.main.before-i18n',
      'frontend.main.i18n-ready',
      'frontend.main.before-mount',
      'frontend.main.mounted',
      'frontend.main.window-shown',
    ];
    expect(names(sent)).toEqual([...started, ...started]);
    expect(calls).toEqual([12]);
  });

  it('reports a missing mount element and still shows the window', async () => {
    const { env, sent, frames, window, phaseConsole } = bootEnvironment({ findTarget: () => null });
    await boot(env);
    expect(env.mount).not.toHaveBeenCalled();
    expect(phaseConsole.info).toHaveBeenCalledWith('[startup] frontend.main.before-mount {"hasTarget":false}');
    expect(names(sent)).toContain('frontend.main.boot-failed:#app target not found');
    expect(names(sent)).not.toContain('frontend.main.mounted');
    frames.forEach((frame) => frame());
    expect(window.show).toHaveBeenCalledTimes(1);
  });

  it('reports a failed translation set-up without mounting', async () => {
    const { env, sent } = bootEnvironment({
      translator: { init: () => Promise.reject(new Error('chunk missing')), preloadAll: async () => {} },
    });
    await boot(env);
    expect(env.mount).not.toHaveBeenCalled();
    expect(names(sent).at(-1)).toBe('frontend.main.boot-failed:chunk missing');
  });

  it('shows the window after 3 s when no frame runs', async () => {
    const { env, sent, timers, idle, window } = bootEnvironment();
    await boot(env);
    timers[0].callback();
    expect(window.show).toHaveBeenCalledTimes(1);
    idle.forEach((task) => task());
    expect(env.translator.preloadAll).toHaveBeenCalledTimes(1);
    expect(names(sent)).toEqual([
      'frontend.main.start',
      'frontend.main.before-i18n',
      'frontend.main.i18n-ready',
      'frontend.main.before-mount',
      'frontend.main.mounted',
      'frontend.main.force-show-timeout',
    ]);
  });

  it('sends every later uncaught error and rejection, cut to 120 characters', async () => {
    const { env, sent, events } = bootEnvironment();
    await boot(env);
    const error = new ErrorEvent('error', { error: new Error('e'.repeat(500)), message: 'ignored' });
    events.dispatchEvent(error);
    events.dispatchEvent(new ErrorEvent('error', { message: '' }));
    const rejection = new Event('unhandledrejection') as Event & { reason: unknown };
    rejection.reason = 'File not found: /x';
    events.dispatchEvent(rejection);
    expect(names(sent).slice(-3)).toEqual([
      'frontend.error:' + 'e'.repeat(120),
      'frontend.error:unknown',
      'frontend.reject:File not found: /x',
    ]);
  });
});

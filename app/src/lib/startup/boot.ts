import { bootFailedPhaseName, failurePhaseName, messageOf, type StartupPhases } from './phases';

/** The window operations the boot uses. */
export interface BootWindow {
  show(): Promise<unknown>;
  setFocus(): Promise<unknown>;
}

/** Everything the boot touches; the entry module passes the page's own. */
export interface BootEnvironment {
  phases: StartupPhases;
  translator: { init(): Promise<void>; preloadAll(): Promise<void> };
  window: BootWindow;
  /** The mount element, or null when the document has none. */
  findTarget(): HTMLElement | null;
  mount(target: HTMLElement): void;
  /** Where page-wide error and rejection handlers go. */
  events: Pick<Window, 'addEventListener'>;
  requestFrame(callback: () => void): void;
  /** Runs `task` once the page has nothing else to do (or a short while later at most). */
  whenIdle(task: () => void): void;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  console: Pick<Console, 'error' | 'warn'>;
}

/** A window that has not been shown this long after the boot began is shown anyway. */
export const FORCE_SHOW_MS = 3000;

function installFailureHooks(env: BootEnvironment): void {
  env.events.addEventListener('error', (event: Event) => {
    const errorEvent = event as ErrorEvent;
    env.console.error('[startup] window.error', errorEvent.error ?? errorEvent.message);
    const message = errorEvent.error instanceof Error ? errorEvent.error.message : errorEvent.message || 'unknown';
    env.phases.sendUnrecorded(failurePhaseName('frontend.error:', message));
  });
  env.events.addEventListener('unhandledrejection', (event: Event) => {
    const { reason } = event as PromiseRejectionEvent;
    env.console.error('[startup] unhandledrejection', reason);
    env.phases.sendUnrecorded(failurePhaseName('frontend.reject:', messageOf(reason)));
  });
}

function showWindow(env: BootWindow, console: BootEnvironment['console']): void {
  env.show().catch((error) => console.warn('[startup] window.show failed', error));
  env.setFocus().catch((error) => console.warn('[startup] window.setFocus failed', error));
}

/**
 * Starts the page: failure hooks, the forced-show timer, translations, the
 * mount of the interface, and the window shown in the next animation frame
 * whatever happened before. Resolves when the boot block has finished.
 */
export async function boot(env: BootEnvironment): Promise<void> {
  const { phases } = env;
  phases.logPhase('frontend.main.start');
  installFailureHooks(env);
  // Every other language's table loads in the background once the first
  // frame is on its way (or the window was shown without one) and the page
  // is idle: nothing on the first screen needs it, and a launch's folder and
  // chapter are still loading their own code and texts after that frame.
  let translated = false;
  let preloading = false;
  const preloadTranslations = () => {
    if (!translated || preloading) return;
    preloading = true;
    env.whenIdle(() =>
      env.translator.preloadAll().catch((error) => env.console.warn('[startup] preloading translations failed', error)),
    );
  };
  const forceShow = env.setTimer(() => {
    phases.logPhase('frontend.main.force-show-timeout');
    // A window that paints no frame may never report: what is held goes now.
    phases.flush();
    env.window.show().catch((error) => env.console.warn('[startup] force show() failed', error));
    preloadTranslations();
  }, FORCE_SHOW_MS);

  try {
    phases.logPhase('frontend.main.before-i18n');
    await env.translator.init();
    phases.logPhase('frontend.main.i18n-ready');
    translated = true;
    const target = env.findTarget();
    phases.logPhase('frontend.main.before-mount', { hasTarget: target !== null });
    if (!target) throw new Error('#app target not found');
    env.mount(target);
    phases.logPhase('frontend.main.mounted');
  } catch (error) {
    env.console.error('[startup] boot failed', error);
    phases.sendUnrecorded(bootFailedPhaseName(messageOf(error)));
  } finally {
    env.requestFrame(() => {
      env.clearTimer(forceShow);
      showWindow(env.window, env.console);
      phases.logPhase('frontend.main.window-shown');
      preloadTranslations();
    });
  }
}

import { commands } from '../ipc/bindings';
import { StartupPhases, type PhaseLine } from './phases';

export { boot, FORCE_SHOW_MS, type BootEnvironment } from './boot';
export * from './phases';

// Calls go out one after another so that the back end logs the phases in the
// order the page recorded them.
let sending: Promise<unknown> = Promise.resolve();
function sendPhases(lines: PhaseLine[]): Promise<unknown> {
  const call = sending.then(() => commands.logStartupPhases(lines));
  sending = call.catch(() => {});
  return call;
}

/** The page's start-up phases (one list per page). */
export const phases = new StartupPhases({
  now: () => performance.now(),
  mark: (name) => performance.mark(name),
  send: sendPhases,
  console,
});

/** Records and sends a phase at once; see StartupPhases.logPhase. */
export const logPhase = phases.logPhase;
/** Records a phase only; see StartupPhases.markPhase. */
export const markPhase = phases.markPhase;
/** The once-per-page start-up report; see StartupPhases.startupReport. */
export const startupReport = phases.startupReport;

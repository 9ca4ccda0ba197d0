import { appendFileSync } from 'node:fs';

// KESTRANE_E2E_TRACE names a file that gets one line per wait and per driver
// command: when it ended, the test file's process, what, how long it took
// (ms) and how many polls; for finding where a test file's time goes.
const traceFile = process.env.KESTRANE_E2E_TRACE;
export function trace(kind, what, ms, count = 1) {
  if (traceFile)
    appendFileSync(
      traceFile,
      `${Date.now()}\t${process.pid}\t${kind}\t${ms}\t${count}\t${String(what).replace(/\s+/g, ' ').slice(0, 120)}\n`,
    );
}

/**
 * Polls `probe` until it returns a truthy value and resolves with it. Fails
 * after `timeoutMs` with `what` in the message. Exceptions from the probe
 * count as "not yet" until the deadline, then surface. The default limit
 * holds for the sanitizer build on a busy two-core machine running two test
 * files at once; a wait that succeeds returns as soon as its signal shows.
 * Polls come every `intervalMs` at first and further apart as the wait goes
 * on (a tenth of the time waited so far, at most a quarter second): each poll
 * of the page costs the program, its web engine and the driver CPU time that
 * a busy two-core machine lacks, and a signal that took seconds to come is
 * seen at most a tenth later.
 */
export async function waitFor(what, probe, { timeoutMs = 30_000, intervalMs = 50 } = {}) {
  const start = Date.now();
  const deadline = start + timeoutMs;
  let lastError;
  for (let polls = 1; ; polls++) {
    try {
      const value = await probe();
      if (value) {
        trace('wait', what, Date.now() - start, polls);
        return value;
      }
      lastError = undefined;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      trace('wait timed out', what, Date.now() - start, polls);
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    const waited = Date.now() - start;
    await new Promise((resolve) => setTimeout(resolve, Math.max(intervalMs, Math.min(waited / 10, 250))));
  }
}

/**
 * Waits until `read` gives the same value (compared as JSON) twice in a row,
 * `quietMs` apart, and resolves with that value: something still moving (a
 * board fitting itself into view, a transition) has come to rest. Fails after
 * `timeoutMs` as waitFor does.
 */
export async function waitForSteady(what, read, { quietMs = 100, timeoutMs } = {}) {
  let last;
  const steady = await waitFor(
    what,
    async () => {
      const before = last ?? JSON.stringify(await read());
      await new Promise((resolve) => setTimeout(resolve, quietMs));
      const value = await read();
      last = JSON.stringify(value);
      return last === before && { value };
    },
    { timeoutMs },
  );
  return steady.value;
}

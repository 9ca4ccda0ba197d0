/**
 * Polls `probe` until it returns a truthy value and resolves with it. Fails
 * after `timeoutMs` with `what` in the message. Exceptions from the probe
 * count as "not yet" until the deadline, then surface. The default limit
 * holds for the sanitizer build on a busy two-core machine running two test
 * files at once; a wait that succeeds returns as soon as its signal shows.
 */
export async function waitFor(what, probe, { timeoutMs = 30_000, intervalMs = 50 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      lastError = undefined;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

// Files a run keeps for a person to look at (screenshots); e2e/artifacts is not committed.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const artifactsDir = join(dirname(fileURLToPath(import.meta.url)), '../artifacts');

/** Writes `bytes` under e2e/artifacts and returns the path. */
export function keepArtifact(name, bytes) {
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, name);
  writeFileSync(path, bytes);
  return path;
}

/**
 * Whether this run keeps the screenshots that are there for a person to look
 * at: KESTRANE_E2E_SCREENSHOTS=0 skips them (the test command's run, whose
 * artifacts no one looks at). A screenshot costs the program under test
 * about a sixth of a second of CPU time, which a busy two-core run lacks.
 * Screenshots whose pixels a test checks are taken either way.
 */
export const screenshotsKept = process.env.KESTRANE_E2E_SCREENSHOTS !== '0';

/**
 * Keeps a screenshot of `source` (a program's window, or a desktop) under
 * e2e/artifacts as `name`, and returns its path; null when the run keeps
 * none. A program's screenshot waits for the latest paint first, and so does
 * a skipped one: what the test does next starts from the same point either way.
 */
export async function keepScreenshot(name, source) {
  if (screenshotsKept) return keepArtifact(name, await source.screenshot());
  await source.painted?.();
  return null;
}

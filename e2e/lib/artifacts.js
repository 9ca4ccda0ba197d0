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

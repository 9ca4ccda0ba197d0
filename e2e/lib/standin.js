// Stand-ins for the web services the program talks to (publishing channels,
// image hosts), served on this machine's loopback address, and the settings
// file that points the program at them.

import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { serveLoopback } from './loopback.js';

/**
 * Serves `answer(request, body)` (which returns `{ status, body }`, sent as
 * JSON) on 127.0.0.1 at a free port. Every request is recorded in `requests`
 * as `{ method, url, headers, body }` (the body as a Buffer) before it is
 * answered. Resolves with `{ base, port, requests, close }` (serveLoopback
 * in loopback.js).
 */
export function startStandIn(answer) {
  return serveLoopback((request, response, body) => {
    const reply = answer(request, body);
    response.writeHead(reply.status, { 'Content-Type': 'application/json' });
    response.end(reply.body);
  });
}

/** A JSON reply for `answer`. */
export const json = (status, value) => ({ status, body: JSON.stringify(value) });

/** The program's settings file under the home folder `home`. */
export const settingsFile = (home) => join(home, '.kestrane', 'settings.json');

/** Writes `settings` as the program's settings file under `home`. */
export function writeSettings(home, settings) {
  mkdirSync(join(home, '.kestrane'), { recursive: true });
  writeFileSync(settingsFile(home), JSON.stringify(settings));
}

/** The program's settings file under `home`, parsed. */
export const readSettings = (home) => JSON.parse(readFileSync(settingsFile(home), 'utf8'));

// A real WebDAV server for the sync tests: `rclone serve webdav` on this
// machine's loopback address, serving a folder with a user and password.

import { spawn } from 'node:child_process';

import { accepts, freePort } from './loopback.js';
import { waitFor } from './wait.js';

/**
 * Serves `folder` over WebDAV for `user` with `pass`; resolves, once the
 * server takes connections, with `{ base, stop }` (`base` is
 * "http://127.0.0.1:<port>").
 */
export async function startWebdav(folder, { user = 'ana', pass = 'pw-1' } = {}) {
  const port = await freePort();
  const server = spawn(
    'rclone',
    ['serve', 'webdav', folder, '--addr', `127.0.0.1:${port}`, '--user', user, '--pass', pass, '--config', '/dev/null'],
    {
      stdio: 'ignore',
    },
  );
  await waitFor('the WebDAV server', () => accepts(port), { timeoutMs: 30_000 });
  return { base: `http://127.0.0.1:${port}`, stop: () => server.kill('SIGTERM') };
}

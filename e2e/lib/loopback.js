// Services of the tests on this machine's loopback address: a free port for a
// server started elsewhere, and a server of our own that records every
// request it gets before a test's handler answers it.

import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { connect, createServer as createTcpServer } from 'node:net';

/** A port on 127.0.0.1 that nothing listens on now. */
export async function freePort() {
  const server = createTcpServer();
  server.unref();
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** Whether something takes connections on 127.0.0.1 at `port`. */
export const accepts = (port) =>
  new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => (socket.end(), resolve(true)));
    socket.once('error', () => resolve(false));
  });

/**
 * Serves `handle(request, response, body)` on 127.0.0.1 at a free port, over
 * HTTPS with `tls` ({ key, cert }), else HTTP. The handler is called once the
 * request's body has arrived (a Buffer), and answers through `response` as it
 * likes: at once, in pieces, or later. Every request is recorded in
 * `requests` as `{ method, url, headers, body }` before it is handled.
 * Resolves with `{ base, port, requests, close }`; `close` ends the
 * connections still open (a stream that never ends on its own among them)
 * and resolves once the server has stopped.
 */
export async function serveLoopback(handle, { tls } = {}) {
  const requests = [];
  const onRequest = (request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const body = Buffer.concat(chunks);
      requests.push({ method: request.method, url: request.url, headers: request.headers, body });
      handle(request, response, body);
    });
  };
  const server = tls ? createHttpsServer(tls, onRequest) : createHttpServer(onRequest);
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    base: `${tls ? 'https' : 'http'}://127.0.0.1:${port}`,
    port,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve(undefined));
        server.closeAllConnections();
      }),
  };
}

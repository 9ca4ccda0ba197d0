import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startProgram } from '../lib/program.js';

let program;
before(async () => {
  program = await startProgram();
  await program.waitForPage();
});
after(() => program?.stop());

test('a command answers through the bridge', async () => {
  assert.deepEqual(await program.invoke('is_portable_mode'), {
    ok: true,
    value: { enabled: false, data_root: `${program.home}/.kestrane` },
  });
  assert.deepEqual(await program.invoke('log_startup_phase', { name: 'e2e.round-trip', sinceStartMs: 1.5 }), {
    ok: true,
    value: null,
  });
  await program.waitForLog('frontend phase phase=e2e.round-trip since_start_ms=1.5');
});

test('errors come back as the error value', async () => {
  assert.deepEqual(await program.invoke('no_such_command'), { ok: false, value: 'Command no_such_command not found' });
  const missing = await program.invoke('log_startup_phase', { sinceStartMs: 1 });
  assert.equal(missing.ok, false);
  assert.equal(
    missing.value,
    'invalid args `name` for command `log_startup_phase`: command log_startup_phase missing required key name',
  );
});

test('an event raised by the back end reaches the page', async () => {
  const received = await program.session.executeAsync(`
    const done = arguments[0];
    const ipc = window.__KESTRANE_IPC__;
    ipc.listen('e2e-ping', (e) => done(e)).then(() =>
      ipc.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1, text: 'é\\u2028' } }));
  `);
  assert.deepEqual(received, { event: 'e2e-ping', payload: { n: 1, text: 'é\u2028' } });
});

test('framework commands follow the capability of the window', async () => {
  assert.deepEqual(await program.invoke('plugin:app|name'), { ok: true, value: 'Kestrane' });
  assert.deepEqual(await program.invoke('plugin:app|identifier'), { ok: true, value: 'com.kestrane.desktop' });
  assert.deepEqual(await program.invoke('plugin:window|set_title', { value: 'Chapter One' }), {
    ok: true,
    value: null,
  });
  assert.deepEqual(await program.invoke('plugin:window|title'), { ok: true, value: 'Chapter One' });
  for (const command of ['set_size', 'hide', 'maximize', 'set_fullscreen']) {
    assert.deepEqual(await program.invoke(`plugin:window|${command}`, {}), {
      ok: false,
      value: `Command plugin:window|${command} not allowed by ACL`,
    });
  }
});

test('calls without our origin are refused before any command runs', async () => {
  const outcome = await program.session.executeAsync(`
    const done = arguments[0];
    const post = (init) => fetch('ipc://localhost/log_startup_phase', { method: 'POST',
      body: JSON.stringify({ name: 'e2e.must-not-run', sinceStartMs: 1 }), ...init })
      .then((r) => r.type + ':' + r.status, (e) => 'failed');
    Promise.all([
      post({ mode: 'no-cors' }),
      post({ credentials: 'omit', headers: { Origin: 'kestrane://localhost' }, mode: 'no-cors' }),
    ]).then(done);
  `);
  // No-cors requests carry no Origin (and script cannot add one).
  assert.deepEqual(outcome, ['opaque:0', 'opaque:0']);
  // A later call is answered, so the refused ones had their turn first.
  await program.invoke('log_startup_phase', { name: 'e2e.after-refusals', sinceStartMs: 2 });
  await program.waitForLog('e2e.after-refusals');
  assert.ok(!program.stdout.includes('e2e.must-not-run'));
});

test('the page sees why the bridge refused its call', async () => {
  const outcome = await program.session.executeAsync(`
    const done = arguments[0];
    const call = (url, init) => fetch(url, init).then(async (r) => r.status + ':' + (await r.text()), (e) => 'failed: ' + e);
    Promise.all([
      call('ipc://localhost/log_startup_phase', { method: 'GET' }),
      call('ipc://localhost/%ZZ', { method: 'POST', body: '{}' }),
      window.__KESTRANE_IPC__.invoke('no%such').then(() => 'resolved', (e) => String(e)),
    ]).then(done);
  `);
  assert.equal(outcome[0], '405:Method Not Allowed');
  assert.equal(outcome[1], '404:Not Found');
  assert.match(outcome[2], /Command no%such not found/);
});

test('the body is JSON exactly when its media type says application/json, in any case', async () => {
  const outcome = await program.session.executeAsync(`
    const done = arguments[0];
    const call = (type) => fetch('ipc://localhost/log_startup_phase', { method: 'POST', headers: { 'Content-Type': type },
      body: JSON.stringify({ name: 'e2e.media-' + type.length, sinceStartMs: 3 }) })
      .then(async (r) => r.status + ':' + (await r.text()));
    Promise.all(['APPLICATION/JSON; charset=UTF-8', 'application/jsonx']).then((types) => Promise.all(types.map(call))).then(done);
  `);
  assert.equal(outcome[0], '200:null');
  assert.match(outcome[1], /^400:.*used a bytes payload/);
});

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

let program;
before(async () => {
  // A toolkit call on a destroyed widget shows as a critical; make it fatal.
  program = await startProgram({ env: { G_DEBUG: 'fatal-criticals' } });
  await program.waitForPage();
});
after(() => program?.stop());

test('arguments of the wrong type are an error reply, not the end of the program', async () => {
  for (const [command, args, key, reason] of [
    ['plugin:dialog|open', { directory: 'yes' }, 'directory', 'invalid type: string "yes", expected a boolean'],
    [
      'plugin:dialog|save',
      { filters: ['text'] },
      'filters',
      'invalid type: string "text", expected struct DialogFilter',
    ],
    ['plugin:process|exit', { code: 2 ** 31 }, 'code', 'invalid value: integer `2147483648`, expected i32'],
  ]) {
    assert.deepEqual(await program.invoke(command, args), {
      ok: false,
      value: `invalid args \`${key}\` for command \`${command}\`: ${reason}`,
    });
  }
  assert.deepEqual(await program.invoke('plugin:app|name'), { ok: true, value: 'Kestrane' });
});

test('a payload nested 100,000 levels deep is refused and the program answers the next call', async () => {
  // Sent as text: the page's own JSON writer would give up long before.
  const outcomes = await program.session.executeAsync(`
    const done = arguments[0];
    const ipc = window.__KESTRANE_IPC__;
    const deep = '['.repeat(100000) + ']'.repeat(100000);
    const post = (command, head) =>
      fetch('ipc://localhost/' + encodeURIComponent(command), { method: 'POST',
        headers: { 'Content-Type': 'application/json' }, body: head + ',"payload":' + deep + '}' })
        .then(async (r) => r.status + ' ' + JSON.parse(await r.text()), (e) => 'failed: ' + e);
    const first = new Promise((resolve) => ipc.listen('e2e-deep', (e) => resolve(e.payload)));
    (async () => {
      const emit = await post('plugin:event|emit', '{"event":"e2e-deep"');
      const emitTo = await post('plugin:event|emit_to', '{"target":"main","event":"e2e-deep"');
      // Events keep their order: the first one to arrive shows the deep ones never went out.
      await ipc.invoke('plugin:event|emit_to', { target: 'main', event: 'e2e-deep', payload: 'after' });
      done([emit, emitTo, await first]);
    })();
  `);
  assert.deepEqual(outcomes, [
    '400 invalid args `event` for command `plugin:event|emit`: recursion limit exceeded at line 1 column 158',
    '400 invalid args `target` for command `plugin:event|emit_to`: recursion limit exceeded at line 1 column 174',
    'after',
  ]);
  assert.deepEqual(await program.invoke('plugin:app|name'), { ok: true, value: 'Kestrane' });
  assert.equal(program.programPids().length, 1);
});

test('a title holding a NUL is refused and the title stays as it was', async () => {
  assert.deepEqual(await program.invoke('plugin:window|set_title', { value: 'Before' }), { ok: true, value: null });
  assert.deepEqual(await program.invoke('plugin:window|set_title', { value: 'Kest\u0000rel' }), {
    ok: false,
    value: 'invalid args `value` for command `plugin:window|set_title`: string contains a NUL character',
  });
  assert.deepEqual(await program.invoke('plugin:window|title'), { ok: true, value: 'Before' });
});

test('window options the toolkit cannot take are refused and no window opens', async () => {
  const command = 'plugin:webview|create_webview_window';
  for (const [options, reason] of [
    [{ label: 'huge', width: 1e300 }, 'invalid value: floating point `1e300`, expected a number from 1 to 32767'],
    ['x', 'invalid type: string "x", expected struct WebviewWindowOptions'],
  ]) {
    assert.deepEqual(await program.invoke(command, { options }), {
      ok: false,
      value: `invalid args \`options\` for command \`${command}\`: ${reason}`,
    });
  }
  assert.deepEqual(await program.invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });
});

test('a window closed and destroyed in one turn goes once and the program stays up', async () => {
  assert.deepEqual(
    await program.invoke('plugin:webview|create_webview_window', { options: { label: 'second', url: 'index.html' } }),
    { ok: true, value: null },
  );
  const outcomes = await program.session.executeAsync(`
    const done = arguments[0];
    const ipc = window.__KESTRANE_IPC__;
    const call = (command) => ipc.invoke(command, { label: 'second' }).then(() => 'ok', (e) => String(e));
    Promise.all([call('plugin:window|destroy'), call('plugin:window|close'), call('plugin:window|destroy')]).then(done);
  `);
  assert.ok(outcomes.includes('ok'), JSON.stringify(outcomes));
  await waitFor('the second window to go', async () => {
    const { value } = await program.invoke('plugin:window|get_all_windows');
    return value.length === 1 && value[0] === 'main';
  });
  assert.deepEqual(await program.invoke('plugin:app|name'), { ok: true, value: 'Kestrane' });
  assert.equal(program.programPids().length, 1);
});

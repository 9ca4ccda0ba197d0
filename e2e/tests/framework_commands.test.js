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
  for (const [command, args] of [
    ['plugin:dialog|open', { directory: 'yes' }],
    ['plugin:dialog|save', { filters: ['text'] }],
  ]) {
    const outcome = await program.invoke(command, args);
    assert.equal(outcome.ok, false, command);
    assert.equal(typeof outcome.value, 'string', command);
  }
  assert.deepEqual(await program.invoke('plugin:app|name'), { ok: true, value: 'Kestrane' });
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

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { desktopOf } from '../lib/desktop.js';
import { projectVersion, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Native dialogs answered from the keyboard, as a writer would. Under
// automation the driver answers the page's own boxes; the test build's
// switch leaves them to the program here. The file chooser is the toolkit's
// own (no portal runs under test).

let program;
let desktop;
let mainHandle;
const folder = mkdtempSync(join(tmpdir(), 'kestrane-e2e-dialogs-'));

// Runs `expression` in the page once this script has returned (a box that
// opened inside the script would end it), keeping what it gives.
async function start(expression) {
  await program.session.execute(
    `window.__outcome = undefined;
     setTimeout(async () => {
       try {
         window.__outcome = { value: await (${expression}) };
       } catch (e) {
         window.__outcome = { error: String(e) };
       }
     }, 0);`,
  );
}

function outcome() {
  return waitFor('the page to have its answer', () => program.session.execute('return window.__outcome;'));
}

before(async () => {
  // A toolkit call on a destroyed widget shows as a critical; make it fatal.
  program = await startProgram({ env: { KESTRANE_TEST_NATIVE_SCRIPT_DIALOGS: '1', G_DEBUG: 'fatal-criticals' } });
  await program.waitForPage();
  mainHandle = await program.session.command('GET', '/window');
  desktop = desktopOf(program);
  writeFileSync(join(folder, 'notes.md'), '# Notes\n');
});

after(async () => {
  await program?.stop();
  rmSync(folder, { recursive: true, force: true });
});

test("the page's alert and confirm are native boxes: Return accepts, Escape declines", async () => {
  for (const [expression, keys, value] of [
    ["alert('Saved.')", 'Return', null],
    ["confirm('Discard the draft?')", 'Return', true],
    ["confirm('Discard the draft?')", 'Escape', false],
  ]) {
    await start(expression);
    await desktop.answerDialog(() => desktop.pressKeys(keys));
    assert.deepEqual(await outcome(), { value }, `${expression} ${keys}`);
  }
});

test("the page's prompt stays the web view's own box", async () => {
  for (const [answer, value] of [
    [
      async () => {
        await program.session.command('POST', '/alert/text', { text: 'Notes' });
        await program.session.command('POST', '/alert/accept', {});
      },
      'Notes',
    ],
    [() => program.session.command('POST', '/alert/dismiss', {}), null],
  ]) {
    await start("prompt('Name of the file?', 'Untitled')");
    const text = await waitFor('the prompt', () => program.session.command('GET', '/alert/text'));
    assert.equal(text, 'Name of the file?');
    assert.deepEqual(desktop.dialogWindows(), []);
    await answer();
    assert.deepEqual(await outcome(), { value });
  }
});

test('while a box waits for its answer the bridge answers every window, and the waiting page after', async () => {
  const { handle: otherHandle } = await program.session.command('POST', '/window/new', { type: 'window' });
  await program.session.command('POST', '/window', { handle: otherHandle });
  await program.waitForPage();
  await program.session.command('POST', '/window', { handle: mainHandle });
  // The call goes out before the box stops the page's script; its reply
  // arrives while the box is open.
  await start(`(async () => {
    const name = window.__KESTRANE_IPC__.invoke('plugin:app|name');
    const leave = confirm('Leave?');
    return [leave, await name];
  })()`);
  await waitFor('a dialog on screen', () => desktop.dialogWindows().length === 1);

  await program.session.command('POST', '/window', { handle: otherHandle });
  assert.deepEqual(await program.invoke('plugin:app|version'), { ok: true, value: projectVersion });
  assert.equal((await program.invoke('is_portable_mode')).value.enabled, false);

  await desktop.answerDialog(() => desktop.pressKeys('Return'));
  await program.session.command('POST', '/window', { handle: mainHandle });
  assert.deepEqual(await outcome(), { value: [true, 'Kestrane'] });
});

test("the bridge's message box and file chooser answer from the keyboard", async () => {
  await program.session.command('POST', '/window', { handle: mainHandle });
  const ask = (args) => `window.__KESTRANE_IPC__.invoke('plugin:dialog|message', ${JSON.stringify(args)})`;
  const choose = (kind, args) => `window.__KESTRANE_IPC__.invoke('plugin:dialog|${kind}', ${JSON.stringify(args)})`;
  for (const [expression, keys, value] of [
    [ask({ message: 'Saved.' }), 'Escape', null],
    [ask({ message: 'Replace the file?', cancelButtonLabel: 'Keep' }), 'Escape', false],
    [ask({ message: 'Replace the file?', cancelButtonLabel: 'Keep' }), 'Tab Return', true],
    [choose('open', { defaultPath: join(folder, 'notes.md') }), 'Return', join(folder, 'notes.md')],
    [choose('save', {}), 'Escape', null],
  ]) {
    await start(expression);
    await desktop.answerDialog(() => desktop.pressKeys(keys));
    assert.deepEqual(await outcome(), { value }, `${expression} ${keys}`);
  }
});

test('a failure or a warning is answered by no key typed on the way: Return, Space and letters leave it open', async () => {
  await program.session.command('POST', '/window', { handle: mainHandle });
  const ask = (kind) =>
    `window.__KESTRANE_IPC__.invoke('plugin:dialog|message', ${JSON.stringify({
      message: 'The folder no longer exists. Save as a new file?',
      kind,
      okButtonLabel: 'Save As...',
      cancelButtonLabel: 'Cancel',
    })})`;
  for (const kind of ['warning', 'error']) {
    for (const typed of ['Return', 'space', 'a']) {
      await start(ask(kind));
      // Shift+Tab reaches the last button, Save As: the answer is true only
      // if the key before it left the box unanswered.
      await desktop.answerDialog(() => desktop.pressKeys(`${typed} shift+Tab Return`));
      assert.deepEqual(await outcome(), { value: true }, `${kind} ${typed}`);
    }
  }
});

test('a box goes with its window, unanswered, and the program goes on', async () => {
  const { handle: otherHandle } = await program.session.command('POST', '/window/new', { type: 'window' });
  await program.session.command('POST', '/window', { handle: otherHandle });
  await program.waitForPage();
  await program.session.command('POST', '/window', { handle: mainHandle });
  await start("confirm('Quit without saving?')");
  await waitFor('a dialog on screen', () => desktop.dialogWindows().length === 1);
  await program.session.command('POST', '/window', { handle: otherHandle });
  assert.deepEqual(await program.invoke('plugin:window|destroy', { label: 'main' }), { ok: true, value: null });
  await waitFor(
    'the window and its box to go',
    async () =>
      desktop.dialogWindows().length === 0 &&
      !(await program.invoke('plugin:window|get_all_windows')).value.includes('main'),
  );
  assert.deepEqual(await program.invoke('plugin:app|name'), { ok: true, value: 'Kestrane' });
  assert.equal(program.programPids().length, 1);
});

import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Chapters whose paths differ only where a copy's name once joined folders
// with "__" ("a/b.md" and "a__b.md") each keep their own unsaved text
// through a crash: the next start offers both, each with its own text.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const START = '# Start\n';
const chapters = ['a/b.md', 'a__b.md', 'a_/b.md', 'a/_b.md'];
const typed = (name) => `Typed in ${name} only.`;
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const bannerText = () =>
  page('return document.querySelector(\'[data-pane="pane-1"] .editor .banner[role=alert]\')?.textContent ?? null;');
const offered = () =>
  page("return [...document.querySelectorAll('[role=dialog] li')].map((item) => item.textContent);");

async function open(name) {
  await program.runAsync(
    'await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);',
    join(novel, name),
  );
  await waitFor(`${name} shown`, async () =>
    page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;').then(
      (path) => path === join(novel, name),
    ),
  );
}

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('chapters whose copies once shared a name each get their own text back after a kill', async () => {
  for (const name of chapters) {
    mkdirSync(dirname(join(novel, name)), { recursive: true });
    writeFileSync(join(novel, name), START);
  }
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  for (const name of chapters) {
    await open(name);
    await waitFor(`${name}'s text`, async () => (await paneText()) === START);
    await page(
      'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
        'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });',
      typed(name),
    );
    await program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');
  }
  // Every chapter's copy holds its own text.
  for (const name of chapters) {
    await waitFor(`the copy of ${name}`, async () => {
      const copy = await program.invoke('read_draft_note', {
        projectDir: novel,
        filePath: `${join(novel, name)}.~recovery`,
      });
      return copy.ok && copy.value === START + typed(name);
    });
  }
  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();

  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  await waitFor('the offer', async () => (await offered()).length > 0);
  assert.deepEqual(await offered(), [...chapters].sort());
  await program.session.click('[role=dialog] button.later');
  for (const name of chapters) {
    await open(name);
    await waitFor(`the recovery banner of ${name}`, async () => (await bannerText()) !== null);
    await program.session.click('[data-pane="pane-1"] .editor .banner[role=alert] button');
    await waitFor(`${name}'s own text back`, async () => (await paneText()) === START + typed(name));
  }
});

test('a chapter of such a name renamed while unsaved takes its own copy along, and leaves the other its own', async () => {
  const shelf = join(realpathSync(home), 'Shelf');
  for (const name of ['a/b.md', 'a__b.md']) {
    mkdirSync(dirname(join(shelf, name)), { recursive: true });
    writeFileSync(join(shelf, name), START);
  }
  await program.openProject(shelf);
  const copyOf = async (name) => {
    const copy = await program.invoke('read_draft_note', {
      projectDir: shelf,
      filePath: `${join(shelf, name)}.~recovery`,
    });
    return copy.ok ? copy.value : undefined;
  };
  for (const name of ['a/b.md', 'a__b.md']) {
    await program.runAsync(
      'await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);',
      join(shelf, name),
    );
    await waitFor(`${name} shown`, async () =>
      page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;').then(
        (path) => path === join(shelf, name),
      ),
    );
    await waitFor(`${name}'s text`, async () => (await paneText()) === START);
    await page(
      'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
        'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });',
      typed(name),
    );
    await program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');
    await waitFor(`the copy of ${name}`, async () => (await copyOf(name)) === START + typed(name));
  }
  assert.equal(
    await program.runAsync(
      'return await window.__KESTRANE_PAGE__.files.rename(arguments[0], "a__c.md");',
      join(shelf, 'a__b.md'),
    ),
    join(shelf, 'a__c.md'),
  );
  await waitFor('the copy under the new name', async () => (await copyOf('a__c.md')) === START + typed('a__b.md'));
  assert.equal(await copyOf('a__b.md'), null);
  assert.equal(await copyOf('a/b.md'), START + typed('a/b.md'));

  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(shelf);
  await waitFor('the offer', async () => (await offered()).length > 0);
  assert.deepEqual(await offered(), ['a/b.md', 'a__c.md']);
});

test('a chapter moved out of the project after a kill is offered, though a file is named as its path with "__"', async () => {
  const desk = join(realpathSync(home), 'Desk');
  for (const name of ['a/b.md', 'a__b.md']) {
    mkdirSync(dirname(join(desk, name)), { recursive: true });
    writeFileSync(join(desk, name), START);
  }
  await program.openProject(desk);
  await program.runAsync(
    'await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);',
    join(desk, 'a/b.md'),
  );
  await waitFor('a/b.md shown', async () =>
    page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;').then(
      (path) => path === join(desk, 'a/b.md'),
    ),
  );
  await waitFor("a/b.md's text", async () => (await paneText()) === START);
  await page(
    'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
      'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });',
    typed('a/b.md'),
  );
  await program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');
  await waitFor('the copy of a/b.md', async () => {
    const copy = await program.invoke('read_draft_note', {
      projectDir: desk,
      filePath: `${join(desk, 'a/b.md')}.~recovery`,
    });
    return copy.ok && copy.value === START + typed('a/b.md');
  });
  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();
  // Its folder goes while the program is down; "a__b.md" stays, saved.
  rmSync(join(desk, 'a'), { recursive: true });

  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(desk);
  await waitFor('the offer', async () => (await offered()).length > 0);
  assert.deepEqual(await offered(), ['a/b.md']);
});

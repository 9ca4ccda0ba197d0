import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Two programs on one project: the recovery copy of a live program's
// unsaved text is its own, never offered by the other as a crash's nor
// removed by it; once its program is killed, it is offered at the next start.

const homeA = makeHome();
const homeB = makeHome();
const projects = makeHome();
const novel = join(realpathSync(projects), 'Novel');
const chapter = join(novel, 'chapter.md');
const other = join(novel, 'other.md');
const START = '# Chapter\n\nStart.\n';
const OTHER = '# Other\n\nElsewhere.\n';
const TYPED_A = ' The lamp was lit before the boats came in.';
const TYPED_B = ' Window B wrote this and let it go.';
let a;
let b;

const page = (program, script, ...args) => program.session.execute(script, ...args);
const pageAsync = (program, script, ...args) => program.runAsync(script, ...args);
const paneText = (program) =>
  page(program, 'return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const bannerText = (program) =>
  page(
    program,
    'return document.querySelector(\'[data-pane="pane-1"] .editor .banner[role=alert]\')?.textContent ?? null;',
  );
const dialogText = (program) => page(program, "return document.querySelector('[role=dialog]')?.textContent ?? null;");

async function start(home) {
  const program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  await program.takeFocus();
  return program;
}

async function open(program, file, text) {
  await pageAsync(program, 'await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', file);
  await waitFor('the file shown', async () => (await paneText(program)) === text);
}

async function typeAtEnd(program, text) {
  await page(
    program,
    'const e = window.__KESTRANE_PAGE__.editors.editor("pane-1"); e.scrollToPosition(e.view().state.doc.length);',
  );
  await waitFor('the editor focus', () =>
    page(program, "return document.activeElement?.classList.contains('cm-content') ?? false;"),
  );
  desktopOf(program).typeText(text);
}

/** Whether the active tab's look for a copy a crash left (the one its opening started) found one. */
const lookedForCopy = (program) =>
  pageAsync(
    program,
    'const tabs = window.__KESTRANE_PAGE__.tabs; await tabs.saver.recovery.find(tabs.activeTab.doc); return tabs.activeTab.doc.recovery !== null;',
  );

/** The program's own recovery copy of the chapter, undefined when it has none. */
async function ownCopy(program) {
  const draft = await program.invoke('read_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery` });
  assert.ok(draft.ok, String(draft.value));
  return draft.value ?? undefined;
}

/** Every recovery copy file of the project, with its text. */
function copyFiles() {
  const found = [];
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.~recovery(-2)?\.draft\.md$/.test(entry.name)) found.push(readFileSync(path, 'utf8'));
    }
  };
  walk(join(novel, '.kestrane', 'drafts'));
  return found.sort();
}

before(async () => {
  mkdirSync(novel);
  writeFileSync(chapter, START);
  writeFileSync(other, OTHER);
  [a, b] = await Promise.all([start(homeA), start(homeB)]);
});

after(async () => {
  await Promise.all([a?.stop(), b?.stop()]);
  for (const home of [homeA, homeB, projects]) rmSync(home, { recursive: true, force: true });
});

test('another program neither offers nor removes a live program’s copy; once that one is killed, its next start offers it', async () => {
  // A types in the chapter, then works in another one: the chapter's tab is in the background.
  await open(a, chapter, START);
  await typeAtEnd(a, TYPED_A);
  await waitFor('A’s copy', async () => (await ownCopy(a)) === START + TYPED_A);
  await open(a, other, OTHER);

  // B opens the chapter: nothing to recover, and no copy of its own.
  await open(b, chapter, START);
  assert.equal(await lookedForCopy(b), false);
  assert.equal(await bannerText(b), null);
  assert.equal(await ownCopy(b), undefined);
  // B types in it and closes it without saving (Discard): its own copy goes, A's stays.
  await typeAtEnd(b, TYPED_B);
  await waitFor('B’s copy', async () => (await ownCopy(b)) === START + TYPED_B);
  assert.deepEqual(copyFiles(), [START + TYPED_B, START + TYPED_A].sort());
  await page(b, 'window.__KESTRANE_PAGE__.closeTab();');
  await waitFor('the question about B’s unsaved text', async () => (await dialogText(b))?.includes('chapter.md'));
  await b.session.click('[role=dialog] .buttons button:nth-child(2)');
  await waitFor('B’s copy removed', async () => (await ownCopy(b)) === undefined);
  assert.deepEqual(copyFiles(), [START + TYPED_A]);
  // B opens the project again (its start-up look for crash copies): A's copy is still A's.
  await pageAsync(b, 'await window.__KESTRANE_PAGE__.openProject(arguments[0]);', novel);
  await open(b, chapter, START);
  assert.equal(await lookedForCopy(b), false);
  assert.equal(await dialogText(b), null);
  assert.deepEqual(copyFiles(), [START + TYPED_A]);

  // A is killed: its next start offers the chapter's text.
  for (const pid of a.programPids()) process.kill(pid, 'SIGKILL');
  await a.stop();
  assert.equal(readFileSync(chapter, 'utf8'), START);
  a = await start(homeA);
  await waitFor('the offer to recover', async () => (await dialogText(a))?.includes('Unsaved text can be recovered'));
  await keepScreenshot('recovery-owner-offer-after-kill.png', a);
  await a.session.click('[role=dialog] button.accent');
  await waitFor('the recovery banner', async () => (await bannerText(a))?.includes('chapter.md'));
  await a.session.click('[data-pane="pane-1"] .editor .banner[role=alert] button');
  await waitFor('A’s text back', async () => (await paneText(a)) === START + TYPED_A);
  // B, alive all along, never offered it.
  assert.equal(await bannerText(b), null);
});

import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Text typed into files outside every project (an untitled file, a file
// opened alone) when the program is killed or told to end mid-sentence:
// the next start offers it whether or not the writer opens that file
// again, and a file first opened alone offers it when it is opened later
// from its project.

const home = makeHome();
const letters = join(realpathSync(home), 'Letters');
const letter = join(letters, 'letter.md');
const novel = join(realpathSync(home), 'Novel');
const chapter = join(novel, 'chapter.md');
const LETTER = 'Dear Anna,\n';
const START = '# Chapter\n\nStart.\n';
const TYPED = ' The keeper climbed the stairs at dusk and';
const UNTITLED = 'Words in a file never saved';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const activePath = () => page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;');
const dialogText = () => page("return document.querySelector('[role=dialog]')?.textContent ?? null;");
const bannerText = () =>
  page('return document.querySelector(\'[data-pane="pane-1"] .editor .banner[role=alert]\')?.textContent ?? null;');
const insert = (text) =>
  page(
    'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
      'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });',
    text,
  );

/** The texts of the copies in the program's own data folder, by the path each holds. */
function keptCopies() {
  const folder = join(realpathSync(home), '.kestrane', 'recovery');
  const kept = {};
  let names;
  try {
    names = readdirSync(folder, { recursive: true }).filter((name) => name.endsWith('.~recovery.draft.md'));
  } catch {
    return kept;
  }
  for (const name of names) {
    const bytes = readFileSync(join(folder, name), 'utf8');
    const end = bytes.indexOf('\0');
    kept[bytes.slice(0, end)] = bytes.slice(end + 1);
  }
  return kept;
}

/**
 * Ended mid-sentence, nothing asked and nothing saved: killed once the copies
 * hold what was typed, or told to end by the system (the session ends),
 * when the page writes them at once.
 */
async function endMidSentence(signal, expected) {
  const copied = () => {
    const kept = keptCopies();
    return Object.entries(expected).every(([path, text]) => kept[path] === text);
  };
  if (signal === 'SIGKILL') await waitFor('the copies of the typing', copied);
  for (const pid of program.programPids()) process.kill(pid, signal);
  await program.waitForProgramEnd();
  await program.stop();
  assert.ok(copied(), JSON.stringify(keptCopies()));
}

async function setLocale(locale) {
  await program.session.executeAsync(
    'window.__KESTRANE_PAGE__.i18n.setLocale(arguments[0]).then(() => arguments[1](true));',
    locale,
  );
}

/** Recover in the banner of the active tab, which shows `path`. */
async function recoverShown(path, text) {
  await waitFor(`${path} shown`, async () => (await activePath()) === path && (await paneText()) !== null);
  await waitFor('the recovery banner', async () => (await bannerText()) !== null);
  await program.session.click('[data-pane="pane-1"] .editor .banner[role=alert] button');
  await waitFor('the text recovered', async () => (await paneText()) === text);
}

before(() => {
  mkdirSync(letters);
  mkdirSync(novel);
  writeFileSync(letter, LETTER);
  writeFileSync(chapter, START);
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

for (const signal of ['SIGKILL', 'SIGTERM']) {
  test(`an untitled file and a file opened alone, ended by ${signal} mid-sentence: the next start lists both, in Chinese too, and opens them with their text`, async () => {
    writeFileSync(letter, LETTER);
    program = await startProgram({ home, args: [letter] });
    await program.waitForPage();
    await waitFor('the letter shown', async () => (await paneText()) === LETTER);
    await insert(TYPED);
    await program.takeFocus();
    desktopOf(program).pressKeys('ctrl+n');
    await waitFor('the untitled tab', async () => /kestrane_scratch_\d+\.md$/.test((await activePath()) ?? ''));
    const untitled = await activePath();
    await waitFor('the untitled editor', async () => (await paneText()) === '');
    await insert(UNTITLED);
    // The writer's interface is Chinese at the next start.
    await setLocale('zh-CN');
    await endMidSentence(signal, { [letter]: LETTER + TYPED, [untitled]: UNTITLED });
    assert.deepEqual([readFileSync(letter, 'utf8'), readFileSync(untitled, 'utf8')], [LETTER, '']);

    // Started with nothing named: neither file is open, both are offered.
    program = await startProgram({ home });
    await program.waitForPage();
    await waitFor('the offer to recover, in Chinese', async () => {
      const text = await dialogText();
      // The untitled file is named as its tab was, not by where the program keeps it.
      return (
        !!text?.includes('有未保存的文本可以恢复') &&
        text.includes(letter) &&
        text.includes('未命名') &&
        !text.includes('kestrane_scratch')
      );
    });
    if (signal === 'SIGKILL') await keepScreenshot('recovery-loose-offer-zh.png', program);
    await setLocale('en');
    await waitFor('the offer in English', async () => (await dialogText())?.includes('Unsaved text can be recovered'));
    await program.session.click('[role=dialog] button.accent');
    await waitFor('both opened', () => page('return window.__KESTRANE_PAGE__.tabs.allTabs.length === 2;'));
    for (const [path, text] of [
      [untitled, UNTITLED],
      [letter, LETTER + TYPED],
    ]) {
      await page('const t = window.__KESTRANE_PAGE__.tabs; t.activateTab(t.findByPath(arguments[0]).id);', path);
      await recoverShown(path, text);
    }
    await page('return window.__KESTRANE_PAGE__.tabs.saveTab(window.__KESTRANE_PAGE__.tabs.activeTab.id);');
    await waitFor('the letter saved', () => readFileSync(letter, 'utf8') === LETTER + TYPED);
    assert.deepEqual(readdirSync(letters), ['letter.md']);
    // The untitled file's recovered text is let go, so the next test starts with no copy.
    await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
    await waitFor('the copies let go', () => Object.keys(keptCopies()).length === 0);
    await program.stop();
  });
}

test('a chapter typed into while it was open alone, killed: opened later from its project, it offers that text', async () => {
  program = await startProgram({ home, args: [chapter] });
  await program.waitForPage();
  await waitFor('the chapter shown alone', async () => (await paneText()) === START);
  assert.equal(await page('return window.__KESTRANE_PAGE__.workspace.projectDir;'), null);
  await insert(TYPED);
  await endMidSentence('SIGKILL', { [chapter]: START + TYPED });

  // The project opens; the writer puts the offer off and opens the chapter from the project.
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  await waitFor('the offer to recover', async () => (await dialogText())?.includes('chapter.md'));
  await program.session.click('[role=dialog] button.later');
  await waitFor('the offer put off', async () => (await dialogText()) === null);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await recoverShown(chapter, START + TYPED);
  // The copy moved into the project's drafts with the recovered text; the program's own holds none of the chapter.
  await waitFor('the copy moved to the project', async () => {
    const copy = await program.invoke('read_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery` });
    return copy.value === START + TYPED && !(chapter in keptCopies());
  });
  await program.stop();
});

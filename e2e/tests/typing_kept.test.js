import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// What the writer types is kept: a crash while typing without a pause, the
// split closing under the writer's hands, and a window key pressed while a
// dialog is open.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const chapter = join(novel, 'chapter.md');
const other = join(novel, 'other.md');
const START = '# Chapter\n\nStart.\n';
const OTHER = '# Other\n\nElsewhere.\n';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const pageAsync = (script, ...args) => program.runAsync(script, ...args);
const desktop = () => desktopOf(program);
const paneText = (pane = 'pane-1') =>
  page('return window.__KESTRANE_PAGE__.editors.editor(arguments[0])?.view()?.state.doc.toString() ?? null;', pane);
const focusedPane = () =>
  page(
    `const at = document.activeElement;
     return at?.classList.contains('cm-content') ? (at.closest('[data-pane]')?.dataset.pane ?? null) : null;`,
  );

const hasCopy = async (file) => {
  const has = await program.invoke('has_draft_note', { projectDir: novel, filePath: `${file}.~recovery` });
  return has.ok && has.value;
};

/** Opens `files` in pane 1, the last one shown, with nothing else open and no recovery copy left from before. */
async function openOnly(...files) {
  await page('const p = window.__KESTRANE_PAGE__; p.overlays.closeMovePalette(); p.tabs.closeAll();');
  for (const file of [chapter, other]) {
    await program.invoke('delete_draft_note', { projectDir: novel, filePath: `${file}.~recovery` });
    await waitFor('no recovery copy left', async () => !(await hasCopy(file)));
  }
  await pageAsync(
    `const p = window.__KESTRANE_PAGE__;
     for (const file of arguments[0]) await p.tabs.openFileInPane('pane-1', file);`,
    files,
  );
}

/** Puts the cursor at the end of a pane's text with the keyboard focus in its editor. */
async function focusEnd(pane) {
  await page(
    `const p = window.__KESTRANE_PAGE__; p.tabs.setActivePane(arguments[0]);
     const e = p.editors.editor(arguments[0]); e.scrollToPosition(e.view().state.doc.length);`,
    pane,
  );
  await waitFor('the editor focus', async () => (await focusedPane()) === pane);
}

before(async () => {
  mkdirSync(novel);
  writeFileSync(chapter, START);
  writeFileSync(other, OTHER);
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  await program.takeFocus();
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('closing the split while typing in the second pane: the remaining editor takes the focus and the next keys land in it', async () => {
  await openOnly(chapter);
  desktop().pressKeys('ctrl+backslash');
  await waitFor('the split', () => page('return window.__KESTRANE_PAGE__.tabs.splitActive;'));
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-2", arguments[0]);', other);
  await waitFor('the other file in pane 2', async () => (await paneText('pane-2')) === OTHER);
  await focusEnd('pane-2');
  desktop().typeText('Typed in two.');
  await waitFor('the typing in pane 2', async () => (await paneText('pane-2')) === `${OTHER}Typed in two.`);

  desktop().pressKeys('ctrl+backslash');
  await waitFor('one pane', () => page('return !window.__KESTRANE_PAGE__.tabs.splitActive;'));
  await waitFor('the editor of pane 1 focused', async () => (await focusedPane()) === 'pane-1');
  const shown = await paneText('pane-1');
  desktop().typeText(' And on.');
  await waitFor('the next keys in the remaining editor', async () => (await paneText('pane-1'))?.includes(' And on.'));
  assert.equal((await paneText('pane-1')).replace(' And on.', ''), shown);
  await keepScreenshot('typing-kept-split-closed.png', program);
  // Nothing of it is lost: the typed-in file is still open and unsaved.
  assert.deepEqual(
    await page(
      'return window.__KESTRANE_PAGE__.tabs.allTabs.map((t) => [t.filePath, t.isDirty]).sort((a, b) => a[0].localeCompare(b[0]));',
    ),
    [
      [chapter, true],
      [other, true],
    ],
  );
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
});

test('a chapter written with CR LF line breaks keeps them when the writer types a line and saves', async () => {
  const windowsChapter = join(novel, 'from-another-computer.md');
  writeFileSync(windowsChapter, '# 第二章\r\n\r\n雾很浓。\r\n');
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', windowsChapter);
  await waitFor('the chapter in the editor', async () => (await paneText()) === '# 第二章\n\n雾很浓。\n');
  await focusEnd('pane-1');
  desktop().typeText('Fog.');
  desktop().pressKeys('Return');
  desktop().typeText('Rain.');
  await waitFor('the typing', async () => (await paneText()) === '# 第二章\n\n雾很浓。\nFog.\nRain.');
  desktop().pressKeys('ctrl+s');
  await waitFor('the chapter saved', () => page('return window.__KESTRANE_PAGE__.tabs.activeTab?.isDirty === false;'));
  assert.equal(readFileSync(windowsChapter, 'utf8'), '# 第二章\r\n\r\n雾很浓。\r\nFog.\r\nRain.');
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  rmSync(windowsChapter);
});

test('with the "Move to" dialog open, Ctrl+W does not close the tab behind it, nor does Ctrl+\\ split the window', async () => {
  await openOnly(chapter);
  await focusEnd('pane-1');
  // Every close-tab the native menu sends and every Ctrl+W the page hears, and marks sent after them.
  await pageAsync(
    `const ipc = window.__KESTRANE_IPC__;
     window.__heard = { commands: [], keys: 0, backslash: 0, marks: [] };
     window.addEventListener('keydown', (e) => {
       if (e.ctrlKey && e.key === 'w') window.__heard.keys++;
       if (e.ctrlKey && e.code === 'Backslash') window.__heard.backslash++;
     }, true);
     await ipc.listen('menu-command', (e) => window.__heard.commands.push(e.payload));
     await ipc.listen('e2e-mark', (e) => window.__heard.marks.push(e.payload));`,
  );
  desktop().pressKeys('ctrl+m');
  await waitFor('the "Move to" dialog', () =>
    page("return document.activeElement?.closest('[role=dialog]')?.getAttribute('aria-label') === 'Move to';"),
  );
  desktop().pressKeys('ctrl+w');
  await waitFor('the Ctrl+W to reach the window', () =>
    page('return window.__heard.keys > 0 || window.__heard.commands.includes("close-tab");'),
  );
  // Events reach the page in order: once the mark is in, so is anything the key set off.
  await program.invoke('plugin:event|emit', { event: 'e2e-mark', payload: 1 });
  await waitFor('the mark', () => page('return window.__heard.marks.includes(1);'));
  // A key only the page answers (no menu accelerator).
  desktop().pressKeys('ctrl+backslash');
  await waitFor('the Ctrl+\\ to reach the page', () => page('return window.__heard.backslash > 0;'));
  desktop().typeText('oth');
  await waitFor('the typing in the dialog', () =>
    page("return document.querySelector('[role=dialog] input')?.value === 'oth';"),
  );
  await keepScreenshot('typing-kept-move-to-ctrl-w.png', program);
  assert.deepEqual(await page('return window.__KESTRANE_PAGE__.tabs.allTabs.map((t) => t.filePath);'), [chapter]);
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.splitActive;'), false);
  assert.equal(await page("return document.querySelector('[role=dialog]')?.getAttribute('aria-label');"), 'Move to');

  // Closed, the same key closes the tab.
  desktop().pressKeys('Escape');
  await waitFor('the dialog closed and the editor focused', async () => (await focusedPane()) === 'pane-1');
  desktop().pressKeys('ctrl+w');
  await waitFor('the tab closed', () => page('return window.__KESTRANE_PAGE__.tabs.allTabs.length === 0;'));
});

test('a crash while the writer types without a pause: the recovery copy brings back all but the last seconds', async () => {
  await openOnly(chapter);
  await focusEnd('pane-1');
  // Steady typing, a key every 100 ms (far below the pause that writes a copy) for 30 s at most.
  const typed = 'The lighthouse keeper wrote every night, one line after another, and never stopped. '.repeat(4);
  const typist = spawn('xdotool', ['type', '--delay', '100', typed], {
    env: { ...process.env, ...desktop().display },
    stdio: 'ignore',
  });
  let typing = true;
  typist.on('exit', () => (typing = false));
  const copy = async () => {
    const draft = await program.invoke('read_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery` });
    return draft.ok ? draft.value : null;
  };
  let seen;
  try {
    // Two copies while the keys keep coming, each of text typed after the one before.
    const first = await waitFor('a recovery copy while typing', async () => {
      assert.ok(typing, 'the typing ended before any recovery copy was written');
      const text = await copy();
      return text?.startsWith(`${START}The `) && text;
    });
    seen = await waitFor('a newer recovery copy while typing', async () => {
      assert.ok(typing, 'the typing ended before a second recovery copy was written');
      const text = await copy();
      return text && text.length > first.length + 10 && text;
    });
    assert.ok(typing);
    for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  } finally {
    typist.kill('SIGKILL');
  }
  await program.stop();
  assert.equal(readFileSync(chapter, 'utf8'), START);

  program = await startProgram({ home });
  await program.waitForPage();
  await pageAsync('await window.__KESTRANE_PAGE__.openProject(arguments[0]);', novel);
  await program.waitForRecoveryOffer();
  // The killed program's copy is this one's now, as it was on disk.
  const kept = await copy();
  assert.ok(kept.startsWith(seen), 'the copy on disk holds at least the text last seen in it');
  assert.ok(`${START}${typed}`.startsWith(kept), 'the copy is what was typed');
  assert.equal(await page("return document.querySelector('[data-recoverable]').textContent.trim();"), 'chapter.md');
  await program.session.click('[role=dialog] button.accent');
  await waitFor('the recovery banner', () =>
    page(
      "return document.querySelector('[data-pane=\"pane-1\"] .editor .banner[role=alert]')?.textContent.includes('chapter.md') ?? false;",
    ),
  );
  await program.session.click('[data-pane="pane-1"] .editor .banner[role=alert] button');
  await waitFor('the typed text back', async () => (await paneText('pane-1')) === kept);
  await keepScreenshot('typing-kept-recovered.png', program);
});

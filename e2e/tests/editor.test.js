import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The writer's editor on the real program: what is typed reaches the disk,
// autosave and recovery copies keep it, pictures land in the project, and
// diagrams and formulas draw.

const home = makeHome();
const novel = join(home, 'Novel');
const chapter = join(novel, 'chapter.md');
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const pageAsync = (script, ...args) => program.runAsync(script, ...args);
const editorText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const activeTab = () =>
  page('const t = window.__KESTRANE_PAGE__.tabs.activeTab; return t && { path: t.filePath, dirty: t.isDirty };');

async function start() {
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
}

async function openChapter(path = chapter) {
  await waitFor('the tree row', () =>
    page('return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;', path),
  );
  await program.session.click(`[data-path="${path}"]`);
  await waitFor('the editor', async () => (await editorText()) !== null);
}

before(async () => {
  mkdirSync(novel);
  writeFileSync(chapter, '# Chapter\n\nThe first line.\n');
  await start();
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('typed text reaches the disk with Ctrl+S, and autosave writes later typing', async () => {
  await openChapter();
  await program.focusEditorEnd();
  const desktop = desktopOf(program);
  desktop.typeText('Typed here.');
  await waitFor('the typed text', async () => (await editorText()).endsWith('Typed here.'));
  assert.equal((await activeTab()).dirty, true);
  desktop.pressKeys('ctrl+s');
  await waitFor(
    'the bytes on disk',
    () => readFileSync(chapter, 'utf8') === '# Chapter\n\nThe first line.\nTyped here.',
  );
  await waitFor('the tab clean', async () => (await activeTab()).dirty === false);

  desktop.typeText(' More.');
  await waitFor('the second typing', async () => (await editorText()).endsWith('More.'));
  // One round of the autosave timer, run now instead of in minutes.
  await pageAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").autosaveNow();');
  assert.equal(readFileSync(chapter, 'utf8'), '# Chapter\n\nThe first line.\nTyped here. More.');
  assert.equal((await activeTab()).dirty, false);
  // Runs of non-blank text count, the heading's mark among them.
  await waitFor('the word count', async () =>
    /^8 words/.test(await page("return document.querySelector('.status-bar .left').textContent;")),
  );
});

test('the caret blinks while the writer types and rests, drawn solid, once the editor is still', async () => {
  await openChapter();
  await program.focusEditorEnd();
  const caret = () =>
    page(`const layer = document.querySelector('[data-pane="pane-1"] .cm-cursorLayer');
      const cursor = layer?.querySelector('.cm-cursor-primary');
      const style = layer && getComputedStyle(layer);
      return layer && { animation: style.animationName, opacity: style.opacity, shown: cursor !== null && cursor.getBoundingClientRect().height > 0 };`);
  // A still editor repaints nothing: the caret stays on, in full, and the
  // web view has no caret of its own left to blink; the editor keeps the keys.
  await waitFor('the caret at rest', async () => (await caret())?.animation === 'none', { timeoutMs: 20_000 });
  assert.deepEqual(await caret(), { animation: 'none', opacity: '1', shown: true });
  await waitFor('the page without a caret of its own', () => page('return document.getSelection().rangeCount === 0;'));
  assert.equal(
    await page('return document.activeElement === document.querySelector(\'[data-pane="pane-1"] .cm-content\');'),
    true,
  );
  const desktop = desktopOf(program);
  // The first key after the rest lands where the caret rests.
  desktop.typeText('!');
  await waitFor('the typed key', async () => (await editorText()).endsWith('!'));
  assert.match((await caret()).animation, /^cm-blink2?$/);
  assert.equal((await caret()).shown, true);
  await waitFor('the caret at rest again', async () => (await caret())?.animation === 'none', { timeoutMs: 20_000 });
  desktop.pressKeys('BackSpace');
  await waitFor('the key taken back', async () => !(await editorText()).endsWith('!'));
});

test('an editor built for a chapter is drawn focused in its first frame', async () => {
  const opening = join(novel, 'opening.md');
  writeFileSync(opening, '# Opening\n\nThe harbour at dawn.\n');
  // Once the chapter's editor is in the page, the state of the frame that draws it first.
  await page(
    `window.__firstFrame = null;
     const watch = new MutationObserver(() => {
       const editor = document.querySelector(\`.host[data-file-path="\${arguments[0]}"] .cm-editor\`);
       if (!editor) return;
       watch.disconnect();
       requestAnimationFrame(() => (window.__firstFrame = { focused: editor.classList.contains('cm-focused') }));
     });
     watch.observe(document.body, { childList: true, subtree: true });`,
    opening,
  );
  await openChapter(opening);
  await waitFor('the first frame', () => page('return window.__firstFrame;'));
  assert.deepEqual(await page('return window.__firstFrame;'), { focused: true });
  await page('const tabs = window.__KESTRANE_PAGE__.tabs; tabs.discardTab(tabs.findByPath(arguments[0]).id);', opening);
});

test('a new file is renamed from the heading typed into it when it is saved', async () => {
  desktopOf(program).pressKeys('ctrl+n');
  // The default naming template numbers chapters: "第1章-Untitled.md".
  const created = join(novel, '第1章-Untitled.md');
  await waitFor('the new file', () => existsSync(created));
  await waitFor('its editor', async () => (await activeTab())?.path === created && (await editorText()) !== null);
  await program.focusEditorEnd();
  desktopOf(program).typeText('# The Storm');
  await waitFor('the heading typed', async () => (await editorText()) === '# The Storm');
  desktopOf(program).pressKeys('ctrl+s');
  const renamed = join(novel, '第1章-The Storm.md');
  await waitFor('the file renamed', () => existsSync(renamed) && !existsSync(created));
  assert.equal(readFileSync(renamed, 'utf8'), '# The Storm');
  await waitFor('the tab on the new path', async () => (await activeTab()).path === renamed);
});

test('two panes on one file: typing in one shows in the other, whose undo leaves it alone', async () => {
  await openChapter();
  await page(
    'const tabs = window.__KESTRANE_PAGE__.tabs; tabs.ensureSplit(); tabs.openTabInPane("pane-2", arguments[0], tabs.findByPath(arguments[0]).content);',
    chapter,
  );
  const paneText = (pane) =>
    page('return window.__KESTRANE_PAGE__.editors.editor(arguments[0])?.view()?.state.doc.toString() ?? null;', pane);
  await waitFor('the second pane', async () => (await paneText('pane-2')) === (await paneText('pane-1')));
  await page('window.__KESTRANE_PAGE__.tabs.setActivePane("pane-1");');
  await program.focusEditorEnd();
  desktopOf(program).typeText(' Mirrored.');
  await waitFor(
    'the edit in both panes',
    async () => (await paneText('pane-2'))?.endsWith('Mirrored.') && (await paneText('pane-1')).endsWith('Mirrored.'),
  );
  // Undo in the other pane has nothing of its own to undo.
  await page('const e = window.__KESTRANE_PAGE__.editors.editor("pane-2"); e.focus();');
  desktopOf(program).pressKeys('ctrl+z');
  await waitFor('pane-1 untouched', async () => (await paneText('pane-1')).endsWith('Mirrored.'));
  assert.equal(await paneText('pane-2'), await paneText('pane-1'));
  desktopOf(program).pressKeys('ctrl+s');
  await waitFor('saved once for both', async () => readFileSync(chapter, 'utf8').endsWith('Mirrored.'));
  await waitFor('both tabs clean', () =>
    page('return window.__KESTRANE_PAGE__.tabs.allTabs.every((t) => !t.isDirty);'),
  );
  await page(
    'const tabs = window.__KESTRANE_PAGE__.tabs; for (const t of tabs.getPaneTabs("pane-2")) tabs.discardTab(t.id); tabs.toggleSplit();',
  );
});

test('a pasted picture is stored in the project and linked at the cursor', async () => {
  await openChapter();
  await program.focusEditorEnd();
  const result = await page(`
    const bytes = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], 'dot.png', { type: 'image/png' }));
    const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
    document.querySelector('.cm-content').dispatchEvent(event);
    return event.defaultPrevented;`);
  assert.equal(result, true);
  const images = join(novel, '.kestrane', 'images');
  // The write goes through a temporary file first; wait for the picture itself.
  const stored = await waitFor(
    'the picture in the project',
    () => existsSync(images) && readdirSync(images).find((n) => n.endsWith('.png')),
  );
  await waitFor('only the picture', () => readdirSync(images).length === 1);
  assert.equal(readFileSync(join(images, stored)).subarray(1, 4).toString(), 'PNG');
  await waitFor('the link in the text', async () => (await editorText()).includes(`](.kestrane/images/${stored})`));
});

test('a Mermaid diagram and formulas are drawn away from the cursor', async () => {
  await page(
    `const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();
     view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[0] }, selection: { anchor: 0 } });`,
    '# Diagrams\n\n```mermaid\ngraph TD\n  A[Rain] --> B[Storm]\n```\n\nEnergy: $E = mc^2$\n\n$$\n\\int_0^1 x\\,dx = \\frac{1}{2}\n$$\n\n```mermaid\ngraph TD\n  A[ --> \n```\n\nThe end.\n',
  );
  await waitFor('the diagram', () => page("return document.querySelector('.cm-kestrane-mermaid-svg svg') !== null;"), {
    timeoutMs: 30_000,
  });
  await waitFor('the formulas', () => page("return document.querySelectorAll('.cm-content .katex').length >= 2;"), {
    timeoutMs: 30_000,
  });
  await waitFor(
    'the broken diagram box',
    () => page("return document.querySelector('.cm-kestrane-mermaid-error') !== null;"),
    { timeoutMs: 30_000 },
  );
  // The broken diagram leaves the editor working.
  await page('window.__KESTRANE_PAGE__.editors.editor("pane-1").scrollToPosition(0);');
  desktopOf(program).typeText('Still ');
  await waitFor('typing after the broken block', async () => (await editorText()).startsWith('Still # Diagrams'));
  await keepScreenshot('editor-diagram-formula.png', program);
});

test('after the program is killed, the recovery copy is offered and restores the text', async () => {
  writeFileSync(chapter, '# Chapter\n\nOn disk.\n');
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  await openChapter();
  await waitFor('the file’s text', async () => (await editorText()) === '# Chapter\n\nOn disk.\n');
  await program.focusEditorEnd();
  desktopOf(program).typeText('Unsaved work.');
  await waitFor('the typing', async () => (await editorText()).endsWith('Unsaved work.'));
  // One round of the 90-second recovery timer, run now.
  await pageAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');
  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();
  assert.equal(readFileSync(chapter, 'utf8'), '# Chapter\n\nOn disk.\n');

  await start();
  // The project names the chapter that can be recovered; the writer opens it from the tree instead.
  await waitFor('the offer to recover', () =>
    page(
      "return document.querySelector('[role=dialog] [data-recoverable]')?.textContent.includes('chapter.md') ?? false;",
    ),
  );
  await program.session.click('[role=dialog] button.later');
  await waitFor('the offer gone', () => page("return document.querySelector('[role=dialog]') === null;"));
  await openChapter();
  await waitFor(
    'the recovery banner',
    () => page("return document.querySelector('.editor .banner[role=alert]')?.textContent ?? '';"),
    {
      timeoutMs: 15_000,
    },
  );
  assert.match(
    await page("return document.querySelector('.editor .banner[role=alert]').textContent;"),
    /Recovery draft found for "chapter\.md"/,
  );
  await keepScreenshot('editor-recovery-banner.png', program);
  await program.session.click('.editor .banner[role=alert] button');
  await waitFor('the recovered text', async () => (await editorText()) === '# Chapter\n\nOn disk.\nUnsaved work.');
  assert.equal((await activeTab()).dirty, true);
  // The recovered text is unsaved: the copy now holds it, and no other copy waits.
  await waitFor('the copy of the recovered text', async () => {
    const answer = await program.invoke('read_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery` });
    return answer.ok && answer.value === '# Chapter\n\nOn disk.\nUnsaved work.';
  });
  const second = await program.invoke('has_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery-2` });
  assert.deepEqual(second, { ok: true, value: false });
});

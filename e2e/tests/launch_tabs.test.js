import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Files named on the command line open in tabs; the editor of a tab is built
// when the tab is first shown, and a tab that was never shown still follows
// its file on disk and is named when the window closes with it unsaved.

const home = makeHome();
const novel = join(realpathSync(home), 'novel');
mkdirSync(novel, { recursive: true });
const chapters = Array.from({ length: 8 }, (_, i) => join(novel, `chapter-${i + 1}.md`));
chapters.forEach((path, i) => writeFileSync(path, `# Chapter ${i + 1}\n\nThe keeper's log, page ${i + 1}.\n`));

let program = null;
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

const page = (script, ...args) => program.session.execute(script, ...args);
const editorText = () =>
  page("return window.__KESTRANE_PAGE__.editors.editor('pane-1')?.view()?.state.doc.toString() ?? null;");

test('eight chapters on the command line: the last is shown, the others get no editor until shown, and still follow their files', async () => {
  program = await startProgram({ home, args: [novel, ...chapters] });
  await program.waitForPage();
  // The page heard that the launch named something, so it waits to open it before showing a first screen.
  assert.equal(await page('return window.__KESTRANE_LAUNCH_OPENS__;'), true);
  await waitFor('eight tabs, the last one shown in the editor', async () => {
    const shown = await page(
      'const t = window.__KESTRANE_PAGE__.tabs; return t.tabs.length === 8 ? t.activeTab?.filePath ?? null : null;',
    );
    return shown === chapters[7] && (await editorText()) === "# Chapter 8\n\nThe keeper's log, page 8.\n";
  });
  assert.deepEqual(
    await page('return window.__KESTRANE_PAGE__.tabs.tabs.map((tab) => tab.fileName);'),
    chapters.map((_, i) => `chapter-${i + 1}.md`),
  );
  // An editor built and put away leaves its state with the tab: none of the tabs passed through had one.
  assert.deepEqual(
    await page(
      'const t = window.__KESTRANE_PAGE__.tabs; return t.tabs.filter((tab) => t.getEditorState(tab.id) !== undefined).map((tab) => tab.fileName);',
    ),
    [],
  );
  await keepScreenshot('launch-eight-tabs.png', program);

  // A file changed on disk while its tab was never shown: the tab takes the new text.
  writeFileSync(chapters[2], '# Chapter 3\n\nRewritten outside.\n');
  await waitFor('the hidden tab to follow its file', () =>
    page(
      "return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).doc.text === '# Chapter 3\\n\\nRewritten outside.\\n';",
      chapters[2],
    ),
  );
  await page('const t = window.__KESTRANE_PAGE__.tabs; t.activateTab(t.findByPath(arguments[0]).id);', chapters[2]);
  await waitFor(
    'the third chapter in the editor',
    async () => (await editorText()) === '# Chapter 3\n\nRewritten outside.\n',
  );

  // A feature changes the text of a tab never shown: it is unsaved, and the close question names it.
  await page(
    "window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).doc.setText('# Chapter 5\\n\\nChanged unseen.\\n');",
    chapters[4],
  );
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).isDirty;', chapters[4]), true);
  await program.invoke('plugin:window|close');
  const question = await waitFor('the unsaved-changes question', () =>
    page("return document.querySelector('[role=dialog]')?.innerText ?? null;"),
  );
  assert.match(question, /You have unsaved changes in: chapter-5\.md/);
  await program.session.click('[role=dialog] .buttons button:nth-child(1)');
  await waitFor(
    'the question to go',
    async () => (await page("return document.querySelector('[role=dialog]') === null;")) === true,
  );
  await page('const t = window.__KESTRANE_PAGE__.tabs; t.activateTab(t.findByPath(arguments[0]).id);', chapters[4]);
  await waitFor(
    'the fifth chapter, unsaved, in the editor',
    async () => (await editorText()) === '# Chapter 5\n\nChanged unseen.\n',
  );
});

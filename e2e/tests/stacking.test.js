import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startOnProject } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Screens and boxes over each other: a question that comes on its own while
// the settings screen, the palette, the mind map or project search is open
// shows above it and holds the keyboard; Escape and answers close only the
// top one, and the screen below has the keyboard back where it was.

const home = makeHome();
const novel = join(realpathSync(home), 'novel');
const chapter = join(novel, 'chapter.md');
mkdirSync(novel, { recursive: true });
writeFileSync(chapter, '# Chapter\n\nFirst line.\n');

let program;
let desktop;
before(async () => {
  program = await startOnProject(novel, { home, open: chapter });
  desktop = desktopOf(program);
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

const page = (script, ...args) => program.session.execute(script, ...args);

const QUESTION = '[role=dialog][aria-label="External Change Detected"]';
const QUESTION_ZH = '[role=dialog][aria-label="检测到外部更改"]';

/**
 * What the writer sees at the middle of the element `selector` (the dialog
 * on top there, by its label), and where the keyboard is (the dialog that
 * holds the focus, by its label).
 */
const onTop = (selector) =>
  page(
    `const box = document.querySelector(arguments[0]);
     if (!box) return null;
     const r = box.getBoundingClientRect();
     const seen = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('[role=dialog]');
     const keys = document.activeElement?.closest('[role=dialog]');
     return { seen: seen?.getAttribute('aria-label') ?? null, keys: keys?.getAttribute('aria-label') ?? null };`,
    selector,
  );

/** Adds `text` at the end of the open chapter, so the tab holds unsaved text. */
async function makeDirty(text) {
  await page(
    `const view = window.__KESTRANE_PAGE__.editors.editor('pane-1').view();
     view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });`,
    text,
  );
  await waitFor('the tab to be dirty', () => page('return window.__KESTRANE_PAGE__.tabs.activeTab?.isDirty === true;'));
}

/** Changes the chapter from outside while the tab holds unsaved text, and waits for the question. */
async function changeOutside(label, selector = QUESTION) {
  writeFileSync(chapter, `# Chapter\n\nTheirs ${label}.\n`);
  await waitFor('the outside-change question', () =>
    page('return document.querySelector(arguments[0]) !== null;', selector),
  );
  await waitFor('the question to hold the keyboard', () =>
    page('return document.activeElement?.closest(arguments[0]) != null;', selector),
  );
  // The box settles its focus in the frame after it shows: keys go after that.
  await program.session.executeAsync(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));',
  );
}

/**
 * Whether the message that contains `text` is seen where it is drawn: the
 * element at its middle and at its text's start is the message, not a screen
 * or a backdrop over it.
 */
const noticeSeen = (text) =>
  page(
    `const notice = [...document.querySelectorAll('[data-notice]')].find((n) => n.textContent.includes(arguments[0]));
     if (!notice) return null;
     const box = notice.getBoundingClientRect();
     const words = notice.querySelector('p').getBoundingClientRect();
     return [
       [box.left + box.width / 2, box.top + box.height / 2],
       [words.left + 2, words.top + 2],
     ].every(([x, y]) => notice.contains(document.elementFromPoint(x, y)));`,
    text,
  );

/** Answers the question with Keep Mine, clicked where the writer sees it, and waits for the file to be ours again. */
async function keepMine(selector = QUESTION) {
  await program.session.click(`${selector} button.keep`);
  await waitFor('the question to go', () => page('return document.querySelector(arguments[0]) === null;', selector));
  await waitFor('the writer’s text written', () => !readFileSync(chapter, 'utf8').includes('Theirs'));
  // Keep Mine keeps the outside text as a copy beside the chapter.
  for (const name of readdirSync(novel)) if (name.startsWith('chapter ')) rmSync(join(novel, name));
}

test('a question that comes while the settings screen is open shows above it and holds the keyboard; Escape closes only the top one', async () => {
  await makeDirty('\nMine 1.\n');
  desktop.pressKeys('ctrl+comma');
  await waitFor('the settings screen’s search to have the keyboard', () =>
    page(
      "return document.activeElement?.classList.contains('search') && document.activeElement.closest('.settings') != null;",
    ),
  );
  await changeOutside('1');
  assert.deepEqual(await onTop(QUESTION), { seen: 'External Change Detected', keys: 'External Change Detected' });
  await keepScreenshot('stacking-question-over-settings.png', program);

  // Keys typed now go to the question, never into the screen below it:
  // Escape does not close the screen (the question has no Escape of its own).
  desktop.pressKeys('Escape x');
  await waitFor('the keys to be handled', () =>
    page('return document.activeElement?.closest(arguments[0]) != null;', QUESTION),
  );
  assert.equal(await page("return document.querySelector('.settings .search').value;"), '');
  assert.notEqual(await page("return document.querySelector('.settings');"), null);
  // Tab moves between the question's buttons, with the focus visible.
  desktop.pressKeys('Tab');
  await waitFor('Tab to reach a button', () =>
    page("return document.activeElement?.matches('" + QUESTION + " button:focus-visible');"),
  );

  await keepMine();
  // The message naming the copy Keep Mine made is seen above the screen.
  assert.equal(await waitFor('the message about the copy', () => noticeSeen('was kept as')), true);
  await keepScreenshot('stacking-notice-over-settings.png', program);
  // The screen has the keyboard back, in its search; Escape then closes it.
  await waitFor('the search to have the keyboard again', () =>
    page("return document.activeElement?.classList.contains('search') ?? false;"),
  );
  desktop.pressKeys('Escape');
  await waitFor('the screen to close', () => page("return document.querySelector('.settings') === null;"));
});

test('a key recording under a question that comes meanwhile takes none of the keys that answer it', async () => {
  const badge = '[data-shortcut-row="toggle-split"] .badge';
  const badgeText = () => page('return document.querySelector(arguments[0]).textContent.trim();', badge);
  await makeDirty('\nMine recording.\n');
  await program.focusEditorEnd('pane-1');
  desktop.pressKeys('ctrl+comma');
  await waitFor('the settings screen', () =>
    page('return document.querySelector(\'.settings nav [data-section="shortcuts"]\') !== null;'),
  );
  await program.session.click('.settings nav [data-section="shortcuts"]');
  await waitFor('the shortcuts section', () => page('return document.querySelector(arguments[0]) !== null;', badge));
  const before = await badgeText();
  await program.session.click(badge);
  await waitFor('recording', async () => (await badgeText()) === 'Press keys...');

  await changeOutside('recording');
  // Tab moves to the question's first button; nothing is recorded.
  desktop.pressKeys('Tab');
  await waitFor('Tab to reach a button', () =>
    page('return document.activeElement?.matches(arguments[0]);', `${QUESTION} button`),
  );
  assert.equal(await badgeText(), 'Press keys...');
  assert.equal(await page("return localStorage.getItem('kestrane-shortcuts');"), null);
  await keepMine();

  // Back in the screen, the recording goes on; Escape ends it, then closes the screen.
  desktop.pressKeys('Escape');
  await waitFor('the recording to end', async () => (await badgeText()) === before);
  desktop.pressKeys('Escape');
  await waitFor('the screen to close', () => page("return document.querySelector('.settings') === null;"));
});

test('over the palette, the mind map and project search, the question is on top and answers first', async () => {
  const overlays = [
    ['the palette', 'ctrl+shift+p', '[role=dialog][aria-label="Command Palette"]'],
    ['the mind map', 'ctrl+shift+m', '[data-mindmap] [role=dialog]'],
    ['project search', 'ctrl+shift+f', '[role=dialog][aria-label="PROJECT SEARCH"]'],
  ];
  for (const [name, keys, selector] of overlays) {
    await makeDirty(`\nMine ${name}.\n`);
    await program.focusEditorEnd('pane-1');
    desktop.pressKeys(keys);
    await waitFor(`${name} to hold the keyboard`, () =>
      page('return document.activeElement?.closest(arguments[0]) != null;', selector),
    );
    await changeOutside(name);
    assert.deepEqual(
      await onTop(QUESTION),
      { seen: 'External Change Detected', keys: 'External Change Detected' },
      name,
    );
    // Escape goes to the question, which takes no Escape: what is below stays.
    desktop.pressKeys('Escape');
    await waitFor('the question to keep the keyboard', () =>
      page('return document.activeElement?.closest(arguments[0]) != null;', QUESTION),
    );
    assert.equal(await page('return document.querySelector(arguments[0]) !== null;', selector), true, name);
    await keepMine();
    await waitFor(`${name} to have the keyboard back`, () =>
      page('return document.activeElement?.closest(arguments[0]) != null;', selector),
    );
    desktop.pressKeys('Escape');
    await waitFor(`${name} to close`, () => page('return document.querySelector(arguments[0]) === null;', selector));
  }
});

test('the Chinese interface: the question over the settings screen', async () => {
  await program.session.executeAsync(
    "window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN').then(() => arguments[0](true));",
  );
  await makeDirty('\n我的一行。\n');
  await program.focusEditorEnd('pane-1');
  desktop.pressKeys('ctrl+comma');
  await waitFor('the settings screen', () => page("return document.querySelector('.settings') !== null;"));
  await changeOutside('zh', QUESTION_ZH);
  assert.deepEqual(await onTop(QUESTION_ZH), { seen: '检测到外部更改', keys: '检测到外部更改' });
  await keepScreenshot('stacking-question-over-settings-zh.png', program);
  await keepMine(QUESTION_ZH);
  desktop.pressKeys('Escape');
  await waitFor('the screen to close', () => page("return document.querySelector('.settings') === null;"));
});

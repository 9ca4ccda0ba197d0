import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { descriptorLimit, scarceLimit, setDescriptorLimit } from '../lib/descriptors.js';
import { programOnProject } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';
import { KEY } from '../lib/webdriver.js';

// The side panels of the real program: project search, the outline's section
// moves and the draft note beside a chapter.

const chapter = [
  '# Opening',
  'The ferry left at dawn.',
  '',
  '# Middle',
  'Rain all week.',
  '',
  '# Ending',
  'They came home.',
  '',
].join('\n');

function makeProject() {
  const dir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-panels-'));
  writeFileSync(join(dir, 'chapter.md'), chapter);
  mkdirSync(join(dir, 'notes'));
  writeFileSync(join(dir, 'notes', 'ideas.md'), 'first\nsecond\nthe <b>lighthouse</b> keeper\nlast lighthouse\n');
  return dir;
}

const page = (program, script, ...args) => program.session.execute(script, ...args);

const activePath = (program) => page(program, 'return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;');
const activeText = (program) =>
  page(
    program,
    'const tabs = window.__KESTRANE_PAGE__.tabs; const tab = tabs.activeTab; return tab ? (tabs.getView(tab.id)?.text() ?? tab.content) : null;',
  );

describe('side panels on a project', () => {
  const shared = programOnProject(makeProject);
  let program;
  let dir;
  before(() => ({ program, dir } = shared));

  test('project search finds matches as the writer types and opens a file at the chosen line', async () => {
    await program.session.chords([KEY.Control, KEY.Shift, 'F']);
    await waitFor('the search field to have the focus', () =>
      page(program, "return document.activeElement?.placeholder === 'Search in project...';"),
    );
    await program.session.typeText('   ');
    assert.equal(await page(program, "return document.querySelector('.search .status')?.textContent ?? null;"), null);
    await program.session.typeText('lighthouse');
    const rows = await waitFor('two rows', async () => {
      const found = await page(
        program,
        "return [...document.querySelectorAll('.search .row')].map((r) => [r.querySelector('.line').textContent, r.querySelector('.text').textContent, r.querySelector('mark').textContent]);",
      );
      return found.length === 2 ? found : null;
    });
    assert.deepEqual(rows, [
      ['3', 'the <b>lighthouse</b> keeper', 'lighthouse'],
      ['4', 'last lighthouse', 'lighthouse'],
    ]);
    assert.equal(await page(program, "return document.querySelector('.search .file').textContent;"), 'ideas.md');
    await keepScreenshot('project-search.png', program);

    await program.session.click('.search .group .row:nth-of-type(2)');
    await waitFor(
      'the file in the active tab',
      async () => (await activePath(program)) === join(dir, 'notes', 'ideas.md'),
    );
    assert.equal(await page(program, "return document.querySelector('.search') === null;"), true);
    await waitFor('the cursor on line 4', () =>
      page(program, 'return document.querySelector(".status-bar, footer")?.textContent.includes("Ln 4,") ?? false;'),
    );

    await program.session.chords([KEY.Control, KEY.Shift, 'F']);
    await waitFor('the panel', () => page(program, "return document.querySelector('.search') !== null;"));
    await program.session.typeText('no such words anywhere');
    await waitFor('no results', () =>
      page(program, "return document.querySelector('.search .status')?.textContent === 'No results found';"),
    );
    await program.session.chords([KEY.Escape]);
    await waitFor('the panel to close', () => page(program, "return document.querySelector('.search') === null;"));
  });

  test('a search short of descriptors says it could not finish, and finds again once they are back', async () => {
    const [pid] = program.programPids();
    const limit = descriptorLimit(pid);
    await program.session.chords([KEY.Control, KEY.Shift, 'F']);
    await waitFor('the search field to have the focus', () =>
      page(program, "return document.activeElement?.placeholder === 'Search in project...';"),
    );
    // Enough to open the project's folder and list it, not its folders below.
    setDescriptorLimit(pid, `${scarceLimit(pid, 2)}:${limit.split(':')[1]}`);
    let message;
    try {
      await program.session.typeText('lighthouse');
      message = await waitFor('the search to fail', () =>
        page(
          program,
          'return document.querySelector(\'.search .status[data-status="failed"]\')?.textContent.trim() ?? null;',
        ),
      );
      await keepScreenshot('project-search-failed.png', program);
    } finally {
      setDescriptorLimit(pid, limit);
    }
    assert.equal(message, 'The search could not finish: IO error: Too many open files (os error 24)');
    assert.equal(await page(program, "return document.querySelectorAll('.search .row').length;"), 0);
    // The same search again (the field is trimmed), with the descriptors back.
    await program.session.typeText(' ');
    await waitFor('the two rows', () =>
      page(
        program,
        "return document.querySelectorAll('.search .row').length === 2 && document.querySelector('.search .status') === null;",
      ),
    );
    await program.session.chords([KEY.Escape]);
    await waitFor('the panel to close', () => page(program, "return document.querySelector('.search') === null;"));
  });

  test('opening a match far down a chapter selects it in the middle of the editor, and drafts are not listed', async () => {
    const lines = Array.from({ length: 300 }, (_, i) => `Line ${i + 1} of the long voyage.`);
    lines[209] = 'Line 210: the albatross circled the mast.';
    const path = join(dir, 'voyage.md');
    writeFileSync(path, `${lines.join('\n')}\n`);
    // A recovery copy and a draft note of the chapter, where the editor keeps them.
    mkdirSync(join(dir, '.kestrane', 'drafts'), { recursive: true });
    writeFileSync(join(dir, '.kestrane', 'drafts', 'voyage.md.~recovery.draft.md'), 'the albatross, unsaved\n');
    writeFileSync(join(dir, '.kestrane', 'drafts', 'voyage.md.draft.md'), 'idea: the albatross again\n');

    await program.session.chords([KEY.Control, KEY.Shift, 'F']);
    await waitFor('the search field to have the focus', () =>
      page(program, "return document.activeElement?.placeholder === 'Search in project...';"),
    );
    await program.session.typeText('ALBATROSS');
    const files = await waitFor('the one match', async () => {
      const found = await page(
        program,
        "return document.querySelector('.search .status') ? null : [...document.querySelectorAll('.search .group')].map((g) => g.dataset.path);",
      );
      return found?.length ? found : null;
    });
    assert.deepEqual(files, [path]);
    await program.session.click('.search .group .row');
    await waitFor('the file in the active tab', async () => (await activePath(program)) === path);
    const from = lines.slice(0, 209).join('\n').length + 1 + 'Line 210: the '.length;
    await waitFor('the match selected', () =>
      page(
        program,
        'const s = window.__kestrane_view?.state.selection.main; return s?.from === arguments[0] && s.to === arguments[0] + 9;',
        from,
      ),
    );
    // The line's middle lies near the middle of the visible text.
    const offset = await waitFor('the line scrolled into place', async () => {
      const place = await page(
        program,
        `const view = window.__kestrane_view; const line = view.coordsAtPos(arguments[0]); const box = view.scrollDOM.getBoundingClientRect();
         return line ? ((line.top + line.bottom) / 2 - (box.top + box.height / 2)) / box.height : null;`,
        from,
      );
      return place === null ? null : { place };
    });
    assert.ok(Math.abs(offset.place) < 0.1, `the line stands ${offset.place} of the pane's height from its middle`);
    assert.equal(await page(program, "return document.activeElement === document.querySelector('.cm-content');"), true);
  });

  test('the outline moves a section by drag and drop, and the move is saved with Ctrl+S', async () => {
    const path = join(dir, 'chapter.md');
    await program.session.click(`[data-path="${path}"]`);
    await waitFor(
      'the chapter in the editor',
      async () =>
        (await activePath(program)) === path &&
        (await page(program, "return document.querySelector('.cm-content') !== null;")),
    );
    if (!(await page(program, 'return window.__KESTRANE_PAGE__.ui.outlineVisible;')))
      await page(program, 'window.__KESTRANE_PAGE__.ui.toggleOutline();');
    const titles = await waitFor('the outline rows', async () => {
      const list = await page(
        program,
        "return [...document.querySelectorAll('.outline button.row')].map((r) => r.textContent.trim());",
      );
      return list.length === 3 ? list : null;
    });
    assert.deepEqual(titles, ['Opening', 'Middle', 'Ending']);
    await keepScreenshot('outline.png', program);

    // Ending onto Opening: the last section goes first.
    await page(
      program,
      `const rows = document.querySelectorAll('.outline button.row');
       const data = new DataTransfer();
       const fire = (type, el) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
       fire('dragstart', rows[2]); fire('dragenter', rows[0]); fire('dragover', rows[0]); fire('drop', rows[0]); fire('dragend', rows[2]);`,
    );
    // A section keeps the blank lines that end it, so the one that ended the chapter comes first with none.
    const moved = [
      '# Ending',
      'They came home.',
      '# Opening',
      'The ferry left at dawn.',
      '',
      '# Middle',
      'Rain all week.',
      '',
      '',
    ].join('\n');
    await waitFor('the chapter reordered in the editor', async () => (await activeText(program)) === moved);
    await waitFor(
      'the outline to follow',
      async () =>
        (await page(
          program,
          "return [...document.querySelectorAll('.outline button.row')].map((r) => r.textContent.trim()).join();",
        )) === 'Ending,Opening,Middle',
    );
    await program.session.click('.cm-content');
    await program.session.chords([KEY.Control, 's']);
    await waitFor('the move on disk', () => readFileSync(path, 'utf8') === moved);
  });

  test('the draft note beside a chapter is saved to the drafts folder and loads again', async () => {
    const path = join(dir, 'chapter.md');
    await program.session.click(`[data-path="${path}"]`);
    await waitFor('the chapter tab', async () => (await activePath(program)) === path);
    if (!(await page(program, 'return window.__KESTRANE_PAGE__.ui.draftVisible;')))
      await page(program, 'window.__KESTRANE_PAGE__.ui.toggleDraft();');
    await waitFor('the draft editor', () =>
      page(program, "return document.querySelector('.draft .cm-content') !== null;"),
    );
    assert.equal(
      await page(program, "return document.querySelector('.draft .cm-placeholder')?.textContent ?? null;"),
      'Draft notes for this file...',
    );
    await program.session.click('.draft .cm-content');
    await program.session.typeText('Move the storm earlier.');
    await waitFor('the unsaved mark', () => page(program, "return document.querySelector('.draft .dot') !== null;"));
    await keepScreenshot('draft-note.png', program);
    await program.session.chords([KEY.Control, 's']);
    const note = join(dir, '.kestrane', 'drafts', 'chapter.md.draft.md');
    await waitFor(
      'the note on disk',
      () => existsSync(note) && readFileSync(note, 'utf8') === 'Move the storm earlier.',
    );
    await waitFor('the mark to go', () => page(program, "return document.querySelector('.draft .dot') === null;"));

    // Another file shows its own (empty) note; coming back shows this one again.
    await program.session.click(`[data-path="${join(dir, 'notes')}"]`);
    const other = join(dir, 'notes', 'ideas.md');
    await waitFor('the folder to open', () =>
      page(program, 'return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;', other),
    );
    await program.session.click(`[data-path="${other}"]`);
    await waitFor('the other note', () =>
      page(
        program,
        "return document.querySelector('.draft .cm-placeholder') !== null && document.querySelector('.draft .file')?.textContent === 'ideas.md';",
      ),
    );
    await page(
      program,
      'window.__KESTRANE_PAGE__.tabs.activateTab(window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).id);',
      path,
    );
    await waitFor('the chapter note again', () =>
      page(program, "return document.querySelector('.draft .cm-content')?.textContent === 'Move the storm earlier.';"),
    );
  });
});

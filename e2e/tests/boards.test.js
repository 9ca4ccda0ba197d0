import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { startProgram } from '../lib/program.js';
import { waitFor, waitForSteady } from '../lib/wait.js';

// Canvas and kanban boards in the real program: edited from the pointer and
// the keyboard, saved to their files, and left alone when unreadable.

const KEY = { Enter: '\uE007', Tab: '\uE004', Delete: '\uE017', Control: '\uE009' };

const PLAN = {
  columns: [
    { id: 'todo', name: 'To Do', cards: [{ id: 'c1', text: 'Storm at sea' }] },
    { id: 'done', name: 'Done', cards: [{ id: 'c2', text: 'Harbour scene' }] },
  ],
};
const STORY = {
  nodes: [
    { id: 'g', x: 0, y: 0, width: 600, height: 320, type: 'group', label: 'Act I', color: '#3b82f6' },
    { id: 'a', x: 40, y: 60, width: 220, height: 120, type: 'text', text: 'The ferry leaves' },
    { id: 'n', x: 320, y: 60, width: 260, height: 160, type: 'file', file: 'note.md' },
    // Overlaps the group's edge, but its centre is outside.
    { id: 'out', x: 520, y: 200, width: 220, height: 120, type: 'text', text: 'Later' },
  ],
  edges: [{ id: 'e', from: 'a', to: 'n' }],
};
const BROKEN_CANVAS = '{"nodes": [{"id": "a", "type": "text", "text": "half';
const BROKEN_KANBAN = '<<<<<<< HEAD\n{"columns": []}\n';

function makeProject() {
  const dir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-boards-'));
  writeFileSync(join(dir, 'plan.kanban'), JSON.stringify(PLAN, null, 2));
  writeFileSync(join(dir, 'story.canvas'), JSON.stringify(STORY, null, 2));
  writeFileSync(join(dir, 'note.md'), '# The note\n\nA preview of the note.\n');
  writeFileSync(join(dir, 'broken.canvas'), BROKEN_CANVAS);
  writeFileSync(join(dir, 'broken.kanban'), BROKEN_KANBAN);
  return dir;
}

const page = (program, script, ...args) => program.session.execute(script, ...args);
const readJson = (path) => {
  try {
    return JSON.parse(readFileSync(path, 'utf8'));
  } catch {
    return null;
  }
};

async function typeKeys(program, ...keys) {
  const actions = [];
  for (const key of keys)
    for (const char of KEY[key] ? [KEY[key]] : [...key])
      actions.push({ type: 'keyDown', value: char }, { type: 'keyUp', value: char });
  await program.session.keys(actions);
}

/** Presses the pointer `times` times in the middle of the element matching `selector`. */
async function clickMiddle(program, selector, times = 1) {
  const { x, y } = await waitFor(`${selector} on screen`, () =>
    page(
      program,
      'const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r && r.width > 0 ? { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) } : null;',
      selector,
    ),
  );
  const presses = Array.from({ length: times }, () => [
    { type: 'pointerDown', button: 0 },
    { type: 'pointerUp', button: 0 },
  ]).flat();
  await program.session.pointer([{ type: 'pointerMove', x, y, origin: 'viewport' }, ...presses]);
}

async function openFromTree(program, path, board) {
  await program.session.click(`[data-path="${path}"]`);
  await waitFor(`the ${board} board`, () =>
    page(program, `return document.querySelector('[data-board="${board}"]') !== null;`),
  );
}

describe('boards', () => {
  let program;
  let dir;
  before(async () => {
    dir = makeProject();
    program = await startProgram();
    await program.waitForPage();
    await page(program, 'window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', dir);
    await waitFor('the tree', () =>
      page(
        program,
        'return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;',
        join(dir, 'story.canvas'),
      ),
    );
  });
  after(async () => {
    await program?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  test('a kanban board takes a card from the keyboard and loses one to its delete button, and the file follows', async () => {
    const path = join(dir, 'plan.kanban');
    await openFromTree(program, path, 'kanban');
    const cardTexts = () =>
      page(
        program,
        "return [...document.querySelectorAll('[data-column-id]')].map((c) => [...c.querySelectorAll('.card .text')].map((t) => t.textContent));",
      );
    assert.deepEqual(await waitFor('the cards', cardTexts), [['Storm at sea'], ['Harbour scene']]);

    await program.session.click('[data-column-id="todo"] .add-card');
    await waitFor('the card field', () =>
      page(program, "return document.activeElement?.placeholder === 'Card text…';"),
    );
    await typeKeys(program, '  A lighthouse  ', 'Enter');
    await waitFor('the card on disk', () => readJson(path)?.columns[0].cards.length === 2);
    const saved = readJson(path);
    assert.equal(saved.columns[0].cards[1].text, 'A lighthouse');
    assert.match(saved.columns[0].cards[1].id, /^[0-9a-z]{8}$/);
    assert.deepEqual(Object.keys(saved.columns[0]), ['id', 'name', 'cards']);
    // The file is on disk before the save's answer reaches the page.
    await waitFor('the board clean after its save', () =>
      page(program, 'return window.__KESTRANE_PAGE__.tabs.activeTab.isDirty === false;'),
    );

    await program.session.click('[data-card-id="c2"] .delete');
    await waitFor('the deletion on disk', () => readJson(path)?.columns[1].cards.length === 0);

    // A card dragged into the other column lands there when dropped.
    const centreOf = (selector) =>
      page(
        program,
        'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };',
        selector,
      );
    const from = await centreOf('[data-card-id="c1"] .text');
    const to = await centreOf('[data-column-id="done"] .cards');
    const moves = [0.1, 0.3, 0.6, 0.9, 1].map((f) => ({
      x: Math.round(from.x + (to.x - from.x) * f),
      y: Math.round(from.y + (to.y - from.y) * f),
    }));
    await program.session.drag(from, moves, { duration: 60, pause: 200 });
    await waitFor('the moved card on disk', () => readJson(path)?.columns[1].cards[0]?.id === 'c1');
    assert.deepEqual(
      readJson(path).columns[0].cards.map((card) => card.text),
      ['A lighthouse'],
    );
    await keepScreenshot('boards-kanban.png', program);

    // A double-click on a column's name edits it; an emptied name is stored as "Column".
    await clickMiddle(program, '[data-column-id="done"] .name', 2);
    await waitFor('the name field', () =>
      page(program, "return document.activeElement?.classList.contains('name-field');"),
    );
    await page(program, 'document.activeElement.select();');
    await typeKeys(program, 'Shipped', 'Enter');
    await waitFor('the new name on disk', () => readJson(path)?.columns[1].name === 'Shipped');
    await clickMiddle(program, '[data-column-id="done"] .name', 2);
    await waitFor('the name field', () =>
      page(program, "return document.activeElement?.classList.contains('name-field');"),
    );
    await page(program, 'document.activeElement.select();');
    await typeKeys(program, '\uE003', 'Enter');
    await waitFor('the default name on disk', () => readJson(path)?.columns[1].name === 'Column');

    // A change from outside reloads the board, which then saves on top of it.
    // The board's own save must have come back first: a change that arrives
    // while the board holds unsaved edits asks the writer instead.
    await waitFor('the board saved', () =>
      page(program, 'return window.__KESTRANE_PAGE__.tabs.activeTab.isDirty === false;'),
    );
    const outside = { columns: [{ id: 'x', name: 'From outside', cards: [{ id: 'k', text: 'Edited elsewhere' }] }] };
    writeFileSync(path, JSON.stringify(outside, null, 2));
    await waitFor(
      'the reloaded board',
      async () => JSON.stringify(await cardTexts()) === JSON.stringify([['Edited elsewhere']]),
    );
    await program.session.click('.add-column');
    await waitFor('the new column on disk', () => readJson(path)?.columns.length === 2);
    assert.deepEqual(readJson(path).columns[0], outside.columns[0]);
  });

  test('a canvas shows its cards, adds one from the toolbar, takes typed text, and deletes from the keyboard', async () => {
    const path = join(dir, 'story.canvas');
    await openFromTree(program, path, 'canvas');
    await waitFor('the four items', () =>
      page(program, "return document.querySelectorAll('.svelte-flow__node').length === 4;"),
    );
    await waitFor('the note preview', () =>
      page(
        program,
        "return document.querySelector('.file-card .body')?.textContent.includes('A preview of the note.');",
      ),
    );

    // Dragging the group by its label carries the cards whose centre is inside it.
    // The board may still be fitting itself into view on a busy machine: take the label's place once it holds still.
    const labelAt = () =>
      page(
        program,
        'const r = document.querySelector(\'.svelte-flow__node[data-id="g"] .label\').getBoundingClientRect(); return { x: Math.round(r.x + 5), y: Math.round(r.y + r.height / 2) };',
      );
    const label = await waitForSteady('the board to hold still', labelAt, { quietMs: 150 });
    const steps = [10, 20, 40, 60].map((d) => ({ x: label.x + d, y: label.y + d / 2 }));
    await program.session.drag(label, steps, { duration: 50 });
    await waitFor('the moved group on disk', () => readJson(path)?.nodes[0].x > 0);
    const moved = Object.fromEntries(
      readJson(path).nodes.map((node) => [
        node.id,
        [node.x - STORY.nodes.find((n) => n.id === node.id).x, node.y - STORY.nodes.find((n) => n.id === node.id).y],
      ]),
    );
    assert.ok(moved.g[0] > 0 && moved.g[1] > 0, JSON.stringify(moved));
    assert.deepEqual([moved.a, moved.n, moved.out], [moved.g, moved.g, [0, 0]]);

    await program.session.click('button[title="Add text card"]');
    await waitFor('the new card on disk', () => readJson(path)?.nodes.length === 5);
    const added = readJson(path).nodes[4];
    assert.deepEqual(Object.keys(added), ['id', 'x', 'y', 'width', 'height', 'type', 'text']);
    assert.deepEqual([added.type, added.text, added.width, added.height], ['text', 'New note', 220, 120]);
    assert.match(added.id, /^[0-9a-f-]{36}$/);

    const card = `.svelte-flow__node[data-id="${added.id}"] .text-card`;
    await clickMiddle(program, card, 2);
    await waitFor('the text area', () => page(program, "return document.activeElement?.tagName === 'TEXTAREA';"));
    await page(program, 'document.activeElement.select();');
    await typeKeys(program, 'Gulls over the pier', 'Tab');
    await waitFor('the text on disk', () => readJson(path)?.nodes[4].text === 'Gulls over the pier');
    await keepScreenshot('boards-canvas.png', program);

    // Shift with the wheel moves the board sideways instead of down.
    const viewport = () => page(program, "return document.querySelector('.svelte-flow__viewport').style.transform;");
    const before = await viewport();
    await page(
      program,
      "document.querySelector('.svelte-flow__pane').dispatchEvent(new WheelEvent('wheel', { deltaY: 100, shiftKey: true, bubbles: true, cancelable: true }));",
    );
    const after = await waitFor('the board to move', async () => ((await viewport()) !== before ? viewport() : null));
    const [bx, by] = before.match(/-?[\d.]+/g).map(Number);
    const [ax, ay] = after.match(/-?[\d.]+/g).map(Number);
    assert.deepEqual([Math.round(ax - bx), ay - by], [-100, 0]);

    // A right click on the empty board offers new items at the pointer.
    const empty = await page(
      program,
      'const r = document.querySelector(\'[data-board="canvas"] .svelte-flow\').getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + 120) };',
    );
    await program.session.clickAt(empty.x, empty.y, 2);
    const items = await waitFor('the board menu', () =>
      page(
        program,
        "return [...document.querySelectorAll('[data-board=\"canvas\"] [role=menuitem]')].map((b) => b.textContent).filter(Boolean).join('|') || null;",
      ),
    );
    assert.equal(items, 'New text card|Add note reference…|New group');
    await program.session.click('[data-board="canvas"] [role=menuitem]:nth-child(3)');
    await waitFor('the new group on disk', () => readJson(path)?.nodes.length === 6);
    const group = readJson(path).nodes[0];
    assert.deepEqual([group.type, group.label, group.width, group.height], ['group', 'Group', 360, 240]);
    assert.equal(await page(program, "return document.querySelector('[role=menu]');"), null);

    // A note dragged from the tree onto the board becomes a card where it is dropped; the pane's
    // "open here" zone leaves the canvas uncovered for it.
    const dropped = await page(
      program,
      `window.__KESTRANE_PAGE__.ui.sidebarFileDragActive = true;
       const r = document.querySelector('[data-board="canvas"] .svelte-flow').getBoundingClientRect();
       return { x: Math.round(r.x + r.width / 3), y: Math.round(r.y + r.height - 60) };`,
    );
    await waitFor('the drop zones', () => page(program, "return document.querySelector('.drop-zones') !== null;"));
    const landed = await page(
      program,
      `const [x, y, path] = arguments;
       const target = document.elementFromPoint(x, y);
       if (!target.closest('[data-board="canvas"]')) return target.className;
       const data = new DataTransfer();
       data.setData('application/x-kestrane-path', path);
       for (const type of ['dragover', 'drop']) target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: data }));
       return 'dropped';`,
      dropped.x,
      dropped.y,
      join(dir, 'note.md'),
    );
    assert.equal(landed, 'dropped');
    await waitFor('the dropped card on disk', () => readJson(path)?.nodes.length === 7);
    assert.deepEqual(Object.keys(readJson(path).nodes[6]), ['id', 'x', 'y', 'width', 'height', 'type', 'file']);
    assert.equal(readJson(path).nodes[6].file, join(dir, 'note.md'));

    // The note card's name opens the note in a tab.
    await program.session.click('.file-card .header');
    await waitFor('the note tab', () =>
      page(program, "return window.__KESTRANE_PAGE__.tabs.activeTab?.fileName === 'note.md';"),
    );
    await program.session.click(`[data-tab-bar="pane-1"] [role=tab][title="${path}"]`);
    await waitFor('the canvas again', () =>
      page(program, "return document.querySelectorAll('.svelte-flow__node').length === 7;"),
    );

    await clickMiddle(program, '.svelte-flow__node[data-id="a"] .text-card');
    await waitFor('the selection', () =>
      page(
        program,
        "return document.querySelector('.svelte-flow__node[data-id=\"a\"]').classList.contains('selected');",
      ),
    );
    await typeKeys(program, 'Delete');
    await waitFor('the deletion on disk', () => readJson(path)?.nodes.length === 6);
    const saved = readJson(path);
    assert.deepEqual(saved.nodes.map((node) => node.id).slice(1, 4), ['g', 'n', 'out']);
    // The arrow went with its card.
    assert.deepEqual(saved.edges, []);
  });

  test('an unreadable board opens read-only with a message and its file stays as it was', async () => {
    for (const [name, board, text] of [
      ['broken.canvas', 'canvas', BROKEN_CANVAS],
      ['broken.kanban', 'kanban', BROKEN_KANBAN],
    ]) {
      const path = join(dir, name);
      await openFromTree(program, path, board);
      const notice = await waitFor('the message', () =>
        page(program, "return document.querySelector('.board-notice')?.textContent;"),
      );
      assert.match(notice, /could not be read.*read-only/);
      assert.equal(
        await page(program, `return document.querySelector('[data-board="${board}"]').dataset.readOnly;`),
        'true',
      );
      assert.equal(
        await page(
          program,
          'return document.querySelector(\'button[title="Add text card"], .add-column, .add-card\');',
        ),
        null,
      );
      await keepScreenshot(`boards-${board}-unreadable.png`, program);
      // Keys that would edit a board do nothing here (the tree, which had the keyboard, would delete the file).
      await clickMiddle(program, '.board-notice');
      await waitFor('the tree to let go of the keyboard', () =>
        page(program, 'return document.activeElement?.closest("[role=tree]") === null;'),
      );
      await typeKeys(program, 'Delete');
      assert.equal(readFileSync(path, 'utf8'), text);
      assert.equal(await page(program, 'return window.__KESTRANE_PAGE__.tabs.activeTab.isDirty;'), false);
    }
  });
});

import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { decodePng } from '../lib/png.js';
import { startProgram } from '../lib/program.js';
import { waitFor, waitForSteady } from '../lib/wait.js';
import { KEY } from '../lib/webdriver.js';

// Chinese conversion and the mind map on a chapter open in the real editor.

const CHAPTER = [
  '# 第一章 渡口',
  '',
  '她把头发扎起来，走向码头。',
  '',
  '## 第二节 雨夜',
  '',
  '### 灯',
  '',
  '灯一盏一盏地灭了。',
  '',
  '## 第三节 灯塔',
  '',
  '她数了两遍台阶。',
  '',
].join('\n');

const page = (program, script, ...args) => program.session.execute(script, ...args);
const tool = (program, name) =>
  program.session.executeAsync(
    `const done = arguments[1]; window.__KESTRANE_PAGE__.tools().then((t) => t[arguments[0]]()).then(() => done(true), (e) => done(String(e)));`,
    name,
  );
const editorText = (program) => page(program, 'return window.__kestrane_view?.state.doc.toString() ?? null;');
const selectedText = (program) =>
  page(
    program,
    'const s = window.__kestrane_view.state; return s.sliceDoc(s.selection.main.from, s.selection.main.to);',
  );
const cursorLine = (program) =>
  page(program, 'const s = window.__kestrane_view.state; return s.doc.lineAt(s.selection.main.head).number;');

describe('Chinese conversion and the mind map', () => {
  let program;
  let dir;
  let path;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-chinese-'));
    path = join(dir, 'chapter.md');
    writeFileSync(path, CHAPTER);
    program = await startProgram();
    await program.waitForPage();
    await page(program, 'window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', dir);
    await page(program, 'window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', path);
    await waitFor('the chapter in the editor', async () => (await editorText(program)) === CHAPTER);
  });
  after(async () => {
    await program?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  test('converts the selected line to Traditional and back, leaving the rest alone', async () => {
    await program.session.click('[data-pane="pane-1"] .cm-content');
    await program.session.chords([KEY.Control, KEY.Home], [KEY.Down], [KEY.Down], [KEY.Shift, KEY.End]);
    assert.equal(await selectedText(program), '她把头发扎起来，走向码头。');

    assert.equal(await tool(program, 'chineseToTraditional'), true);
    assert.equal(await selectedText(program), '她把頭髮紮起來，走向碼頭。');
    assert.equal(
      await editorText(program),
      CHAPTER.replace('她把头发扎起来，走向码头。', '她把頭髮紮起來，走向碼頭。'),
    );

    assert.equal(await tool(program, 'chineseToSimplified'), true);
    assert.equal(await editorText(program), CHAPTER);
  });

  test('with nothing selected converts the whole chapter in one undo step, and never saves by itself', async () => {
    await program.session.chords([KEY.Control, KEY.End]);
    assert.equal(await tool(program, 'chineseToTraditional'), true);
    const converted = await editorText(program);
    assert.match(converted, /^# 第一章 渡口\n\n她把頭髮紮起來/);
    assert.match(converted, /燈一盞一盞地滅了/);
    await program.session.chords([KEY.Control, 'z']);
    await waitFor('the undo', async () => (await editorText(program)) === CHAPTER);
    assert.equal(readFileSync(path, 'utf8'), CHAPTER);
  });

  test('the selection goes to the system clipboard as Pinyin; the whole chapter as rich text beside its Markdown', async () => {
    const clipboard = () =>
      program.session.executeAsync(
        `const done = arguments[0];
         navigator.clipboard.read().then((items) => Promise.all(items.flatMap((item) => item.types.map(async (type) => [type, await (await item.getType(type)).text()]))))
           .then((pairs) => done(Object.fromEntries(pairs)), (e) => done(String(e)));`,
      );
    await program.session.click('[data-pane="pane-1"] .cm-content');
    await program.session.chords([KEY.Control, KEY.Home], [KEY.Down], [KEY.Down], [KEY.Shift, KEY.End]);
    assert.equal(await tool(program, 'copySelectionAsPinyin'), true);
    assert.match((await clipboard())['text/plain'], /^tā bǎ tóu fa zhā qǐ lái/);
    assert.equal(await editorText(program), CHAPTER);

    await program.session.chords([KEY.Control, KEY.End]);
    assert.equal(await tool(program, 'copyAsRichText'), true);
    const copied = await clipboard();
    assert.equal(copied['text/plain'], CHAPTER);
    assert.match(copied['text/html'], /<h1[^>]*>第一章 渡口<\/h1>/);
    assert.match(copied['text/html'], /<h3[^>]*>灯<\/h3>/);
  });

  test('the mind map shows the chapter’s headings and a click jumps to one', async () => {
    assert.equal(await tool(program, 'toggleMindmap'), true);
    // The overview draws the same tree once the main map is in place.
    const labels = await waitFor('the mind map and its overview drawn', async () => {
      const texts = await page(
        program,
        "return [...document.querySelectorAll('[data-mindmap] svg.main g.markmap-node foreignObject')].map((n) => n.textContent.trim());",
      );
      const overview = await page(
        program,
        "return document.querySelectorAll('[data-mindmap] svg.overview g.markmap-node').length;",
      );
      return texts.length === 4 && overview === 4 ? texts : null;
    });
    assert.deepEqual([...labels].sort(), ['灯', '第一章 渡口', '第三节 灯塔', '第二节 雨夜']);
    await waitForSteady(
      'the transition to settle',
      () =>
        page(
          program,
          "const r = document.querySelector('[data-mindmap] svg.main g').getBoundingClientRect(); return [r.width, r.height];",
        ),
      // A busy machine draws the transition's frames far apart.
      { quietMs: 300 },
    );
    await keepScreenshot('mindmap.png', program);

    // The point is taken where the section's node is drawn now, and only once
    // that point finds it (a map still moving would send the click elsewhere).
    const point = await waitFor('the section’s node under its point', () =>
      page(
        program,
        `const node = [...document.querySelectorAll('[data-mindmap] svg.main g.markmap-node foreignObject')].find((n) => n.textContent.includes('第三节'));
         const r = node.querySelector('div div, div').getBoundingClientRect();
         const p = { x: Math.round(r.left + Math.min(r.width, 20) / 2), y: Math.round(r.top + r.height / 2) };
         return node.contains(document.elementFromPoint(p.x, p.y)) ? p : null;`,
      ),
    );
    await program.session.clickAt(point.x, point.y);
    await waitFor(
      'the overlay to close',
      async () => await page(program, "return document.querySelector('[data-mindmap]') === null;"),
    );
    assert.equal(await cursorLine(program), 11);
  });

  test('level 1 folds below the sections, the overview keeps every level, and Escape closes', async () => {
    await tool(program, 'toggleMindmap');
    await waitFor('the mind map drawn', () =>
      page(
        program,
        "return document.querySelectorAll('[data-mindmap] svg.main g.markmap-node').length === 4 && document.querySelectorAll('[data-mindmap] svg.overview g.markmap-node').length === 4;",
      ),
    );
    await program.session.click('[data-mindmap] button[data-level="1"]');
    await waitFor('level 1', () =>
      page(program, "return document.querySelectorAll('[data-mindmap] svg.main g.markmap-node').length === 3;"),
    );
    assert.equal(
      await page(program, "return document.querySelectorAll('[data-mindmap] svg.overview g.markmap-node').length;"),
      4,
    );
    await program.session.chords([KEY.Escape]);
    await waitFor('the overlay to close', () =>
      page(program, "return document.querySelector('[data-mindmap]') === null;"),
    );
  });

  test('a formula in a heading is drawn by the program’s own KaTeX, and drawing the map asks the network for nothing', async () => {
    const formulas = join(dir, 'formulas.md');
    const text = [
      '# Circles',
      '',
      '## Area $\\pi r^2$',
      '',
      '- radius $r$',
      '',
      '## Code',
      '',
      '```js',
      'let r = 1;',
      '```',
      '',
    ].join('\n');
    writeFileSync(formulas, text);
    await page(program, 'window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', formulas);
    await waitFor('the formulas in the editor', async () => (await editorText(program)) === text);
    // Anything the page asks for from outside the program: blocked by the content policy, or fetched.
    await page(
      program,
      `window.__outsideRequests = [];
       document.addEventListener('securitypolicyviolation', (e) => window.__outsideRequests.push('blocked ' + e.blockedURI));`,
    );
    const outside = () =>
      page(
        program,
        `const away = (url) => { try { const u = new URL(url, location.href); return /^https?:$/.test(u.protocol) && u.hostname !== 'localhost' && !u.hostname.endsWith('.localhost'); } catch { return false; } };
         return [
           ...window.__outsideRequests,
           ...performance.getEntriesByType('resource').map((e) => e.name).filter(away),
           ...[...document.querySelectorAll('script[src], link[href]')].map((e) => e.src || e.href).filter(away),
         ];`,
      );

    assert.equal(await tool(program, 'toggleMindmap'), true);
    await waitFor('the mind map drawn', () =>
      page(program, "return document.querySelectorAll('[data-mindmap] svg.main g.markmap-node').length === 5;"),
    );
    assert.deepEqual(await outside(), []);
    // Each formula is laid out inside its own node and its ink is on screen there.
    const formulaBox = (tex) =>
      page(
        program,
        `const formula = [...document.querySelectorAll('[data-mindmap] svg.main foreignObject .katex')].find((n) => n.querySelector('annotation')?.textContent === arguments[0]);
         if (!formula) return null;
         const box = formula.getBoundingClientRect();
         const node = formula.closest('foreignObject').getBoundingClientRect();
         const inside = box.width > 0 && box.left >= node.left - 2 && box.right <= node.right + 2 && box.top >= node.top - 2 && box.bottom <= node.bottom + 2;
         return inside ? [box.left, box.top, box.right, box.bottom].map((v) => Math.round(v * devicePixelRatio)) : null;`,
        tex,
      );
    const inkIn = (png, [left, top, right, bottom]) => {
      let ink = 0;
      for (let y = top; y < bottom; y++) {
        for (let x = left; x < right; x++) {
          const rgb = parseInt(png.pixel(x, y).slice(1), 16);
          if ((rgb >> 16) + ((rgb >> 8) & 0xff) + (rgb & 0xff) < 3 * 0x80) ink++;
        }
      }
      return ink;
    };
    for (const tex of ['\\pi r^2', 'r']) {
      await waitFor(`${tex} drawn in its node`, async () => {
        const box = await formulaBox(tex);
        return box && inkIn(decodePng(await program.screenshot()), box) > 10;
      });
    }
    await keepScreenshot('mindmap-formula.png', program);
    assert.deepEqual(await outside(), []);
  });
});

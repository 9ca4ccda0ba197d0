import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { decodePng } from '../lib/png.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

/** Phases of the "frontend phase" log lines, in the order the back end wrote them. */
function frontendPhases(program) {
  return program
    .logLines()
    .map((line) => /frontend phase phase=(\S+) since_start_ms=([\d.e+-]+)/.exec(line))
    .filter(Boolean)
    .map(([, phase, ms]) => ({ phase, ms: Number(ms) }));
}

const text = (program, selector) =>
  program.session.execute('return document.querySelector(arguments[0])?.textContent.trim() ?? null;', selector);

describe('a window with nothing open', () => {
  // Kept for the stored theme's next window.
  const home = makeHome();
  let program;
  before(async () => {
    program = await startProgram({ home });
    await program.waitForPage();
  });
  after(async () => {
    await program?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test('every frontend phase reaches the log in order, then the start-up report', async () => {
    await program.waitForLog('frontend phase phase=frontend.app.first-paint');
    const immediate = [
      'frontend.main.start',
      'frontend.main.before-i18n',
      'frontend.main.i18n-ready',
      'frontend.main.before-mount',
      'frontend.main.mounted',
      'frontend.main.window-shown',
    ];
    const report = [
      'frontend.main.start',
      'frontend.main.before-i18n',
      'frontend.main.i18n-ready',
      'frontend.main.before-mount',
      'frontend.main.mounted',
      'frontend.app.onMount.begin',
      'frontend.app.onMount.end',
      'frontend.main.window-shown',
      'frontend.app.first-paint',
    ];
    const phases = frontendPhases(program);
    assert.deepEqual(
      phases.map((p) => p.phase),
      [...immediate, ...report],
    );
    // The report measures from the first phase; the immediate lines from the page's origin.
    assert.equal(phases[immediate.length].ms, 0);
    for (let i = immediate.length + 1; i < phases.length; i++) assert.ok(phases[i].ms >= phases[i - 1].ms);
    assert.ok(!program.logLines().some((line) => /frontend\.(error|reject|main\.boot-failed)/.test(line)));
  });

  test('shows the welcome screen, titled with the application name', async () => {
    assert.equal(await program.session.execute("return document.querySelector('#app main').dataset.view;"), 'welcome');
    assert.deepEqual(await program.invoke('plugin:window|title'), { ok: true, value: 'Kestrane' });
  });

  describe('a stored theme', () => {
    test('"nord" colours the first frame and the page of the next window', async () => {
      await program.session.execute("localStorage.setItem('kestrane-theme', 'nord');");
      await program.closeWindow();

      const second = await startProgram({ home });
      try {
        await second.waitForPage();
        const root = await second.session.execute(`
          const root = document.documentElement;
          return [root.getAttribute('data-first-frame-background'), getComputedStyle(root).backgroundColor,
                  getComputedStyle(root).getPropertyValue('--kestrane-bg').trim(), getComputedStyle(root).colorScheme];`);
        assert.deepEqual(root, ['#2e3440', 'rgb(46, 52, 64)', '#2e3440', 'dark']);
        const png = decodePng(await second.screenshot());
        assert.equal(png.pixel(600, 400), '#2e3440');
      } finally {
        await second.stop();
      }
    });
  });
});

describe('the working layout', () => {
  let program;
  const novel = join(mkdtempSync(join(tmpdir(), 'kestrane-e2e-shell-')), 'Novel');
  before(async () => {
    mkdirSync(novel);
    writeFileSync(join(novel, 'ch1.md'), 'x'.repeat(1536));
    program = await startProgram();
    await program.waitForPage();
    // A project with one unsaved document and the split on.
    await program.session.execute(
      `const { ui, project } = window.__KESTRANE_PAGE__;
       project.setProject(arguments[0], null, null);
       ui.toggleOutline();
       window.__sameDocument = true;`,
      novel,
    );
    await waitFor('the listed project', () =>
      program.session.execute("return document.querySelector('[role=treeitem]') !== null;"),
    );
    await program.session.execute(
      `const { tabs } = window.__KESTRANE_PAGE__;
       tabs.updateContent(tabs.openTab(arguments[0], { text: '', encoding: 'UTF-8', version: '' }).id, 'edited');
       tabs.toggleSplit();`,
      join(novel, 'ch1.md'),
    );
    await waitFor('the working layout', () => text(program, '.status-bar'));
  });
  after(async () => {
    await program?.stop();
    rmSync(dirname(novel), { recursive: true, force: true });
  });

  test('lays out sidebar, panes, status bar and right panels, and titles the window', async () => {
    const layout = await program.session.execute(`
      const box = (selector) => { const r = document.querySelector(selector)?.getBoundingClientRect(); return r && [Math.round(r.left), Math.round(r.width)]; };
      return {
        sidebar: box('aside.sidebar'),
        panes: [...document.querySelectorAll('[data-pane]')].map((p) => p.dataset.pane),
        divider: box('.split-divider'),
        outline: box('aside.outline'),
        strip: [...document.querySelectorAll('.toggle-strip button')].map((b) => b.textContent.trim()),
        stripOpen: [...document.querySelectorAll('.toggle-strip button')].map((b) => b.getAttribute('aria-pressed')),
        pane2Placeholder: document.querySelector('[data-pane="pane-2"] .placeholder')?.textContent.trim(),
      };`);
    assert.deepEqual(layout.sidebar, [0, 240]);
    assert.deepEqual(layout.panes, ['pane-1', 'pane-2']);
    assert.equal(layout.divider[1], 5);
    assert.equal(layout.outline[1], 280);
    assert.deepEqual(layout.strip, ['OUTLINE', 'DRAFT', 'SNAPS', 'STATS', 'TEMPLATES', 'AI TALK', 'AI AGENT']);
    assert.deepEqual(layout.stripOpen, ['true', 'false', 'false', 'false', 'false', 'false', 'false']);
    assert.equal(layout.pane2Placeholder, 'Open a file in this pane');
    // The size comes with the tree's listing of the folder, which may land a moment later.
    const statusBar = /^\d+ words? · Today [+−-]?\d+ · \d+% of 2000\s+ch1\.md\s+·\s+1\.5 KB\s+·\s+Ln 1, Col 1$/;
    const status = await waitFor('the file size in the status bar', async () => {
      const shown = await text(program, '.status-bar');
      return statusBar.test(shown) ? shown : null;
    }).catch(async () => text(program, '.status-bar'));
    assert.match(status, statusBar);
    assert.deepEqual(await program.invoke('plugin:window|title'), { ok: true, value: '● ch1.md — Novel — Kestrane' });
    await keepScreenshot('working-layout-light.png', program);
  });

  test('the sidebar edge resizes the sidebar under the pointer and stores the width', async () => {
    const [x, y] = await program.session.execute(`
      const r = document.querySelector('.sidebar-edge .resize-handle').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + 40)];`);
    await program.session.command('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', x, y, origin: 'viewport' },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerMove', x: x + 60, y, origin: 'viewport', duration: 100 },
            { type: 'pointerUp', button: 0 },
            // Off the handle again, so later screenshots show it at rest.
            { type: 'pointerMove', x: 700, y: 400, origin: 'viewport' },
          ],
        },
      ],
    });
    const width = await waitFor('the wider sidebar', () =>
      program.session.execute(
        "const w = document.querySelector('aside.sidebar').getBoundingClientRect().width; return w > 250 && w;",
      ),
    );
    assert.ok(Math.abs(width - 300) <= 2, `width ${width}`);
    assert.equal(
      Number(await program.session.execute("return localStorage.getItem('kestrane-sidebar-width');")),
      await program.session.execute('return window.__KESTRANE_PAGE__.ui.sidebarWidth;'),
    );
  });

  test('a dark theme recolours the page and the focus ring shows on the focused control', async () => {
    await program.session.execute(`
      window.__KESTRANE_PAGE__.ui.setTheme('dark');
      document.querySelector('.toggle-strip button').focus();`);
    assert.equal(await program.session.execute("return localStorage.getItem('kestrane-theme');"), 'dark');
    // Colours ease in over 0.3 s; wait until the surfaces have their final colour.
    const shot = await waitFor('the dark page', async () => {
      const png = decodePng(await program.screenshot());
      const paneColour = png.pixel(700, 120);
      return paneColour === '#1c1c1e' && png;
    });
    assert.equal(
      await program.session.execute(
        "return getComputedStyle(document.querySelector('.toggle-strip button')).outlineStyle;",
      ),
      'solid',
    );
    assert.ok(shot.width >= 1200);
    await keepScreenshot('working-layout-dark.png', program);
  });

  test('switching to Chinese relabels the page without a reload', async () => {
    await program.session.executeAsync(
      "window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN').then(() => arguments[0](true), (e) => arguments[0](String(e)));",
    );
    await waitFor('Chinese labels', async () => (await text(program, '.toggle-strip button')) === '大纲');
    assert.match(
      await text(program, '.status-bar'),
      /^\d+ 字 · 今天 [+−-]?\d+ 字 · 每日目标 2000 字的 \d+%\s+ch1\.md\s+·\s+1\.5 KB\s+·\s+第 1 行，第 1 列$/,
    );
    assert.equal(await text(program, '[data-pane="pane-2"] .placeholder'), '在此窗格中打开文件');
    assert.equal(await program.session.execute('return window.__sameDocument === true;'), true);
    assert.equal(await program.session.execute("return localStorage.getItem('kestrane-locale');"), 'zh-CN');
    await program.session.execute("window.__KESTRANE_PAGE__.ui.setTheme('light'); document.activeElement?.blur();");
    await waitFor('the light page', async () => decodePng(await program.screenshot()).pixel(700, 120) === '#fcfcfa');
    await keepScreenshot('working-layout-chinese.png', program);

    // The project without an open document: one pane with its placeholder.
    await program.session.execute('window.__KESTRANE_PAGE__.tabs.closeAll();');
    await waitFor(
      'the placeholder',
      async () => (await text(program, '[data-pane="pane-1"] .placeholder p')) === '从文件树中打开一个章节',
    );
    // No editor is the active view: no words, no cursor.
    assert.equal(await text(program, '.status-bar'), '');
    assert.deepEqual(await program.invoke('plugin:window|title'), { ok: true, value: 'Novel — Kestrane' });
    await keepScreenshot('project-without-document-chinese.png', program);
  });
});

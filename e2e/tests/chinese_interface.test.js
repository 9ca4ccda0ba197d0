import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { serveLoopback } from '../lib/loopback.js';
import { startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The interface in Chinese, screen by screen: each is kept as a picture, and
// every text a writer reads on it (text, tooltips, field hints, choices) is
// checked for English words.

const dumpDir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-zh-menu-'));
const dumpPath = join(dumpDir, 'menu.txt');
const dialogLog = join(dumpDir, 'boxes.jsonl');
process.env.KESTRANE_TEST_MENU_DUMP = dumpPath;

const KEY = {
  Control: '\uE009',
  Shift: '\uE008',
  End: '\uE010',
  Enter: '\uE007',
  Escape: '\uE00C',
  F10: '\uE03A',
  Delete: '\uE017',
  F2: '\uE032',
};

const CHAPTER = [
  '# 第一章 渡口',
  '',
  '她把头发扎起来，走向码头。',
  '',
  '![插图](插图/不存在.png)',
  '',
  '## 雨夜',
  '',
  '灯一盏一盏地灭了。',
  '',
].join('\n');
const PLAN = { columns: [{ id: 'todo', name: '待写', cards: [{ id: 'c1', text: '海上风暴' }] }] };
const STORY = {
  nodes: [
    { id: 'a', x: 40, y: 60, width: 220, height: 120, type: 'text', text: '渡船启航' },
    { id: 'b', x: 320, y: 60, width: 220, height: 120, type: 'text', text: '灯塔' },
  ],
  edges: [{ id: 'e', from: 'a', to: 'b' }],
};

// Words that read the same in a Chinese interface: names of the product, of
// formats and services ("WordPress.com"), of fonts, and key names.
const SAME_IN_BOTH = [
  'Kestrane',
  'kestrane',
  'Markdown',
  'Mermaid',
  'JSON',
  'AI',
  'PATH',
  'URL',
  'API',
  // A template's id, as Chinese software writes it.
  'ID',
  'WebDAV',
  'Typora',
  'CSS',
  'Ghost',
  'WordPress',
  'com',
  'Medium',
  'pandoc',
  'claude',
  'http',
  'https',
  'OSS',
  'imgur',
  'smms',
  'Pandoc',
  'PDF',
  'CSV',
  'HTML',
  'EPUB',
  'DOCX',
  // The export's formats are named as their programs name them ("Word (.docx)").
  'Word',
  'docx',
  'LaTeX',
  'KB',
  'MB',
  'px',
  'ZIP',
  'Zip',
  'zip',
  'LXGW',
  'WenKai',
  'Screen',
  'Noto',
  'Serif',
  'SC',
  'Source',
  'Han',
  'PingFang',
  'Ctrl',
  'Shift',
  'Alt',
  'Esc',
  'Enter',
  'Tab',
  'Space',
  'Delete',
  'Nord',
  'GitHub',
  'Dracula',
];

// Texts shown as they are written: the font sample shows both scripts, a
// language is named in itself, and file-name presets are the names files get.
const WRITTEN_AS_IS = [
  'The quick brown fox jumps over the lazy dog.',
  'English',
  'Untitled {N}',
  'Chapter {N}',
  'Chapter {rN}',
  // The example of Pandoc's options is written as Pandoc reads them.
  '--toc --metadata=author:…',
];

const page = (program, script, ...args) => program.session.execute(script, ...args);

async function keys(program, ...groups) {
  const actions = [];
  for (const group of groups) {
    const held = group.slice(0, -1);
    const last = group.at(-1);
    for (const key of held) actions.push({ type: 'keyDown', value: key });
    actions.push({ type: 'keyDown', value: last }, { type: 'keyUp', value: last });
    for (const key of held.reverse()) actions.push({ type: 'keyUp', value: key });
  }
  await program.session.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

/**
 * Every English text a writer can read on the screen now, where it was found;
 * `own` are the writer's own names (the project's folder, file name endings).
 */
function englishOnScreen(program, own) {
  return page(
    program,
    `const allowed = new Set(arguments[0]);
     const own = arguments[1];
     const found = new Set();
     const shown = (el) => !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
     const check = (text, where) => {
       // Macros of file-name templates ("{date:YYMMDD}") are written as the writer types them.
       // Addresses and paths ("~/.kestrane/templates/") are written as the system names them.
       const interfaceText = own
         .reduce((rest, name) => rest.split(name).join(' '), text ?? '')
         .replace(/\\{[^{}]*\\}/g, ' ')
         .replace(/https?:\\/\\/\\S+/g, ' ')
         .replace(/[~.]?\\/[\\w.\\/-]*/g, ' ');
       const words = interfaceText.match(/[A-Za-z]{2,}/g) ?? [];
       if (words.some((word) => !allowed.has(word))) found.add(where + ': ' + text.trim().replace(/\\s+/g, ' ').slice(0, 100));
     };
     const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const el = node.parentElement;
       if (!shown(el) || el.closest('script, style, option')) continue;
       // The palette's second line is the other language on purpose (a search in either finds a command).
       if (el.closest('[role=option] .second')) continue;
       // The writer's own text in the editor is not the interface's.
       if (el.closest('.cm-line') && !el.closest('.cm-placeholder')) continue;
       check(node.textContent, el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.split(' ')[0] : ''));
     }
     for (const el of document.querySelectorAll('[title], [placeholder], [aria-label]')) {
       if (!shown(el)) continue;
       for (const name of ['title', 'placeholder', 'aria-label']) if (el.hasAttribute(name)) check(el.getAttribute(name), name);
     }
     for (const select of document.querySelectorAll('select')) {
       if (shown(select)) for (const option of select.options) check(option.text, 'option');
     }
     return [...found];`,
    SAME_IN_BOTH,
    own,
  );
}

describe('the interface in Chinese', () => {
  let program;
  let dir;
  let chapter;

  /** Keeps a picture of the screen and gives the English on it. */
  async function englishOn(name) {
    await keepScreenshot(`chinese-${name}.png`, program);
    return englishOnScreen(program, [
      dir,
      basename(dir),
      '.md',
      '.canvas',
      '.kanban',
      '.png',
      '.css',
      '.html',
      ...WRITTEN_AS_IS,
    ]);
  }

  /** Keeps a picture of the screen and checks it for English. */
  async function screen(name) {
    assert.deepEqual(await englishOn(name), [], `English on the ${name} screen`);
  }

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-zh-'));
    chapter = join(dir, '第1章-渡口.md');
    writeFileSync(chapter, CHAPTER);
    mkdirSync(join(dir, '笔记'));
    writeFileSync(join(dir, '笔记', '人物.md'), '# 人物\n');
    writeFileSync(join(dir, '计划.kanban'), JSON.stringify(PLAN, null, 2));
    writeFileSync(join(dir, '关系.canvas'), JSON.stringify(STORY, null, 2));
    writeFileSync(join(dir, '空白.md'), '');
    writeFileSync(join(dir, '残缺.canvas'), '{"nodes": [{"id": "a", "type": "text", "text": "半');
    program = await startProgram({ env: { KESTRANE_TEST_DIALOG_LOG: dialogLog } });
    await program.waitForPage();
    // The writer chooses Chinese, and the page starts again in it.
    await program.session.executeAsync(
      "window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN').then(() => arguments[0](true));",
    );
    await program.session.execute('window.__earlierPage = true; setTimeout(() => location.reload(), 0);');
    await waitFor('the page to start again', () =>
      program.session.execute('return window.__earlierPage === undefined && document.readyState === "complete";'),
    );
    await program.waitForPage();
    assert.equal(await page(program, 'return window.__KESTRANE_PAGE__.i18n.locale;'), 'zh-CN');
  });
  after(async () => {
    await program?.stop();
    rmSync(dir, { recursive: true, force: true });
    rmSync(dumpDir, { recursive: true, force: true });
  });

  test('the native menu, its standard items too, is in Chinese', async () => {
    const dump = await waitFor('the Chinese menu', () => {
      const text = readFileSync(dumpPath, 'utf8');
      return text.includes('撤销') && text;
    });
    for (const line of [
      '退出(_Q) -> app.quit',
      '关闭窗口(_C) -> win.close-window',
      '撤销(_U) -> win.undo',
      '重做(_R) -> win.redo',
      '剪切(_T) -> win.cut',
      '复制(_C) -> win.copy',
      '粘贴(_P) -> win.paste',
      '全选(_A) -> win.select-all',
      '最小化(_N) -> win.minimize',
      '最大化(_X) -> win.maximize',
      '全屏(_F) -> win.fullscreen',
    ]) {
      assert.ok(dump.includes(`  ${line}`), line);
    }
    // Every label but the product's name has Chinese in it.
    const english = dump
      .split('\n')
      .map((line) => line.split(' -> ')[0].trim())
      .filter((label) => /^[\x20-\x7e]+$/.test(label) && label !== '---');
    assert.deepEqual(english, ['Kestrane']);
  });

  test('the welcome screen', async () => {
    await waitFor('the welcome screen in Chinese', () =>
      page(program, "return document.body.textContent.includes('最近的项目');"),
    );
    await screen('welcome');
  });

  test('the working layout with a chapter, its find bar and its image', async () => {
    await program.session.executeAsync(
      'window.__KESTRANE_PAGE__.openProject(arguments[0]).then(() => arguments[1](true));',
      dir,
    );
    await waitFor('the tree', () =>
      page(program, 'return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;', chapter),
    );
    await program.session.click(`[data-path="${chapter}"]`);
    await waitFor('the chapter in the editor', () =>
      page(program, 'return window.__kestrane_view?.state.doc.toString() === arguments[0];', CHAPTER),
    );
    await waitFor('the missing picture said in Chinese', () =>
      page(
        program,
        "return document.querySelector('.cm-kestrane-image-error')?.textContent.startsWith('找不到图片：') ?? false;",
      ),
    );
    await page(program, 'document.activeElement?.blur();');
    await screen('working-layout');

    // The picture's own menu.
    const box = await page(
      program,
      "const r = document.querySelector('.cm-kestrane-image-widget').getBoundingClientRect(); return { x: Math.round(r.x + 20), y: Math.round(r.y + 10) };",
    );
    await program.session.command('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', x: box.x, y: box.y, origin: 'viewport' },
            { type: 'pointerDown', button: 2 },
            { type: 'pointerUp', button: 2 },
          ],
        },
      ],
    });
    const items = await waitFor('the picture menu', () =>
      page(
        program,
        "const m = document.querySelector('.cm-kestrane-image-menu'); return m && [...m.querySelectorAll('[role=menuitem]')].map((i) => i.textContent);",
      ),
    );
    assert.deepEqual([items[0], ...items.slice(-2)], ['复制图片路径', '编辑图片说明', '删除图片']);
    await screen('image-menu');
    await keys(program, [KEY.Escape]);
    await waitFor('the picture menu to close', () =>
      page(program, "return document.querySelector('.cm-kestrane-image-menu') === null;"),
    );

    // The find bar.
    await program.session.click('[data-pane="pane-1"] .cm-content');
    await keys(program, [KEY.Control, 'f']);
    await waitFor('the find bar', () => page(program, "return document.querySelector('.cm-search') !== null;"));
    const labels = await page(
      program,
      "return [...document.querySelectorAll('.cm-search button, .cm-search label')].map((b) => b.textContent.trim());",
    );
    assert.deepEqual(labels, [
      '下一个',
      '上一个',
      '全部',
      '区分大小写',
      '正则表达式',
      '全词匹配',
      '替换',
      '全部替换',
      '×',
    ]);
    assert.equal(await page(program, "return document.querySelector('.cm-search [name=search]').placeholder;"), '查找');
    await screen('find-bar');
    await keys(program, [KEY.Escape]);
    await waitFor('the find bar to close', () =>
      page(program, "return document.querySelector('.cm-search') === null;"),
    );

    // The slash menu on a new line at the end.
    await keys(program, [KEY.Control, KEY.End], [KEY.Enter], ['/']);
    await waitFor('the slash menu', () => page(program, "return document.querySelector('.cm-slash-menu') !== null;"));
    await screen('slash-menu');
    await keys(program, [KEY.Escape]);
  });

  test('the empty editor', async () => {
    await program.session.click(`[data-path="${join(dir, '空白.md')}"]`);
    await waitFor('the prompt of the empty editor', () =>
      page(program, "return document.querySelector('.cm-placeholder')?.textContent === '开始写作…';"),
    );
    await screen('empty-editor');
  });

  test('the command palette', async () => {
    await keys(program, [KEY.Control, KEY.Shift, 'p']);
    await waitFor('the palette', () =>
      page(
        program,
        "return document.activeElement?.closest('[role=dialog]')?.querySelector('[role=listbox]') != null;",
      ),
    );
    await screen('palette');
    const labels = await page(
      program,
      "return [...document.querySelectorAll('[role=option] .label')].map((o) => o.textContent);",
    );
    assert.ok(labels.includes('运行性能基准测试（15 万行）'), labels.join(' | '));
    await keys(program, [KEY.Escape]);
    await waitFor('the palette to close', () =>
      page(program, "return document.querySelector('[role=dialog] [role=listbox]') === null;"),
    );
  });

  test('the tree menu', async () => {
    await page(program, 'document.querySelector(`[data-path="${arguments[0]}"]`).focus();', join(dir, '笔记'));
    await keys(program, [KEY.Shift, KEY.F10]);
    await waitFor('the tree menu', () => page(program, "return document.querySelector('[role=menu]') !== null;"));
    await screen('tree-menu');
    await keys(program, [KEY.Escape]);
    await waitFor('the tree menu to close', () =>
      page(program, "return document.querySelector('[role=menu]') === null;"),
    );
  });

  test('a notice and an update on offer', async () => {
    await page(program, "window.__KESTRANE_PAGE__.notices.show('notice.folderMissing', { path: '/书稿/旧稿' });");
    await waitFor('the notice', () => page(program, "return document.querySelector('.notice') !== null;"));
    await screen('notice');
    await page(program, 'window.__KESTRANE_PAGE__.notices.reset();');

    // An update on offer, then its download under way.
    const updates = 'window.__KESTRANE_PAGE__.updates.store';
    await page(program, `${updates}.setAvailable('9.9.9', '修正了若干问题。');`);
    await waitFor('the update banner', () => page(program, "return document.body.textContent.includes('9.9.9');"));
    await screen('update-banner');
    await page(program, `${updates}.startDownload(2048000); ${updates}.recordChunk(1024000);`);
    await waitFor('the download box', () => page(program, "return document.body.textContent.includes('50%');"));
    await screen('update-download');
    await page(program, `${updates}.reset();`);
  });

  test('every section of the settings screen', async () => {
    await page(program, 'window.__KESTRANE_PAGE__.ui.toggleSettings();');
    await waitFor('the settings screen', () =>
      page(program, "return document.querySelector('.settings nav [data-section]') !== null;"),
    );
    const sections = await page(
      program,
      "return [...document.querySelectorAll('.settings nav [data-section]')].map((s) => s.dataset.section);",
    );
    assert.ok(sections.length >= 8, sections.join());
    const english = [];
    for (const section of sections) {
      await page(program, 'document.querySelector(`.settings nav [data-section="${arguments[0]}"]`).click();', section);
      await waitFor(`the ${section} section`, () =>
        page(
          program,
          'return document.querySelector(`.settings nav [data-section="${arguments[0]}"]`).classList.contains(\'current\');',
          section,
        ),
      );
      // Sections that load their content show it, not their progress.
      await waitFor(`the ${section} section loaded`, () =>
        page(program, "return !/加载中|正在加载/.test(document.querySelector('.settings').textContent);"),
      );
      english.push(
        ...(await englishOn(`settings-${section.replace(/[^a-z-]/g, '-')}`)).map((text) => `${section}: ${text}`),
      );
    }
    await page(program, 'window.__KESTRANE_PAGE__.ui.toggleSettings();');
    await waitFor('the settings screen to close', () =>
      page(program, "return document.querySelector('.settings') === null;"),
    );
    assert.deepEqual(english, []);
  });

  test('the sync section warning of a plain address and telling of a refused connection', async () => {
    // A WebDAV server on this machine that refuses every login.
    const server = await serveLoopback((request, response) => {
      response.writeHead(401, { 'WWW-Authenticate': 'Basic realm="dav"' }).end();
    });
    // Addresses are set whole: typed keys under this keyboard lose the shift of ":".
    const fill = (selector, value) =>
      page(
        program,
        'const field = document.querySelector(arguments[0]); field.value = arguments[1]; field.dispatchEvent(new Event("input"));',
        selector,
        value,
      );
    try {
      await page(program, 'window.__KESTRANE_PAGE__.ui.toggleSettings();');
      await waitFor('the settings screen', () =>
        page(program, "return document.querySelector('[data-section=sync]') !== null;"),
      );
      await program.session.click('[data-section=sync]');
      await waitFor('the sync form', () =>
        page(
          program,
          "return document.querySelector('[data-sync-form]') !== null && document.querySelector('[data-sync-status=idle]') !== null;",
        ),
      );

      // Another machine over plain http: the password would travel unencrypted.
      await fill('[data-sync-field=url]', 'http://dav.example.com/remote.php/webdav');
      await waitFor('the warning', () =>
        page(program, "return document.querySelector('[data-sync-insecure]') !== null;"),
      );
      await screen('settings-sync-insecure');

      await fill('[data-sync-field=url]', `${server.base}/dav`);
      await fill('[data-sync-field=username]', '安娜');
      await program.session.click('[data-sync-test]');
      await waitFor('the refused test', () =>
        page(
          program,
          "return document.querySelector('[data-sync-status=idle] [data-sync-test-result=failed]') !== null;",
        ),
      );
      await screen('settings-sync-refused');
    } finally {
      await server.close();
      await page(
        program,
        'if (window.__KESTRANE_PAGE__.ui.settingsOpen) window.__KESTRANE_PAGE__.ui.toggleSettings();',
      );
    }
    await waitFor('the settings screen to close', () =>
      page(program, "return document.querySelector('.settings') === null;"),
    );
  });

  test('the boards and the mind map', async () => {
    for (const [file, board] of [
      ['计划.kanban', 'kanban'],
      ['关系.canvas', 'canvas'],
    ]) {
      await program.session.click(`[data-path="${join(dir, file)}"]`);
      await waitFor(`the ${board} board`, () =>
        page(program, `return document.querySelector('[data-board="${board}"]') !== null;`),
      );
      await waitFor(`the ${board} board drawn`, () =>
        page(program, "return document.querySelector('.card, .svelte-flow__node') !== null;"),
      );
      await screen(`board-${board}`);
    }
    // A board whose file cannot be read says so.
    await program.session.click(`[data-path="${join(dir, '残缺.canvas')}"]`);
    await waitFor('the unreadable board', () =>
      page(program, "return document.querySelector('.board-notice') !== null;"),
    );
    await screen('board-unreadable');
    await program.session.click(`[data-path="${chapter}"]`);
    await waitFor('the chapter again', () =>
      page(program, 'return window.__kestrane_view?.state.doc.toString().startsWith("# 第一章") ?? false;'),
    );
    await program.session.executeAsync(
      'const done = arguments[0]; window.__KESTRANE_PAGE__.tools().then((t) => t.toggleMindmap()).then(() => done(true));',
    );
    await waitFor('the mind map drawn', () =>
      page(program, "return document.querySelectorAll('[data-mindmap] svg.main g.markmap-node').length === 2;"),
    );
    await screen('mindmap');
    await keys(program, [KEY.Escape]);
  });

  test('the side panels, project search, the project switcher, the move palette, zen mode, the unsaved-changes question and a change on disk', async () => {
    const run = (id) => program.invoke('plugin:event|emit', { event: 'menu-command', payload: id });
    const shown = (selector) => page(program, 'return document.querySelector(arguments[0]) !== null;', selector);
    const english = [];
    // Each command, what shows it, and how it goes again.
    const screens = [
      ['toggle-outline', '.panel.outline', () => run('toggle-outline')],
      ['toggle-draft', '[data-panel="draft"]', () => run('toggle-draft')],
      // The shipped snippet templates are named in the interface's language.
      ['toggle-template', '[data-panel-body="template"] [data-source="bundled"]', () => run('toggle-template')],
      ['project-search', '.search[role=dialog]', () => keys(program, [KEY.Escape])],
      ['switch-project', '.popup[role=dialog]', () => keys(program, [KEY.Escape])],
      ['move-file', '[role=listbox]', () => keys(program, [KEY.Escape])],
      ['toggle-zen', '[data-zen]', () => keys(program, [KEY.Escape])],
      // The chapter has unsaved typing: closing its tab asks first.
      ['close-tab', '.box[role=dialog]', () => keys(program, [KEY.Escape])],
    ];
    for (const [id, selector, close] of screens) {
      await run(id);
      await waitFor(`${id} on screen`, () => shown(selector));
      english.push(...(await englishOn(id)).map((text) => `${id}: ${text}`));
      await close();
      await waitFor(`${id} gone`, async () => !(await shown(selector)));
    }
    // The chapter still has its unsaved typing: a change on disk asks which to keep.
    writeFileSync(chapter, `${CHAPTER}写在别处。\n`);
    await waitFor('the conflict question', () => shown('[role=dialog] button.accent'));
    english.push(...(await englishOn('conflict')).map((text) => `conflict: ${text}`));
    await program.session.click('[role=dialog] button.accent');
    await waitFor('the question answered', async () => !(await shown('[role=dialog]')));
    assert.deepEqual(english, []);
  });

  test('the questions: go to line and a template\u2019s new id in the page\u2019s box, a delete in the program\u2019s', async () => {
    const desktop = desktopOf(program);
    const lastBox = () => JSON.parse(readFileSync(dialogLog, 'utf8').trim().split('\n').at(-1));
    const boxTexts = () =>
      page(
        program,
        "const box = document.querySelector('[data-text-question]'); return box && [box.querySelector('h2').textContent, box.querySelector('label span').textContent, ...[...box.querySelectorAll('button')].map((b) => b.textContent)];",
      );

    await program.session.click(`[data-path="${chapter}"]`);
    await program.session.click('[data-pane="pane-1"] .cm-content');
    await keys(program, [KEY.Control, 'g']);
    await waitFor('the go-to-line box', () =>
      page(program, "return document.activeElement?.closest('[data-text-question]') != null;"),
    );
    assert.deepEqual(await boxTexts(), ['跳转到行', '跳转到行：', '取消', '确定']);
    await screen('go-to-line');
    await program.session.typeText('7');
    await keys(program, [KEY.Enter]);
    await waitFor('the caret on line 7, the editor focused', () =>
      page(
        program,
        "const v = window.__KESTRANE_PAGE__.editors.editor('pane-1')?.view(); return !!v && v.hasFocus && v.state.doc.lineAt(v.state.selection.main.head).number === 7;",
      ),
    );

    // A template of the project's own, renamed and deleted from its menu.
    const templates = join(dir, '.kestrane', 'templates');
    mkdirSync(templates, { recursive: true });
    writeFileSync(join(templates, 'beat.md'), '---\nname: 节拍\nmode: insert\n---\n——\n');
    await program.invoke('plugin:event|emit', { event: 'menu-command', payload: 'toggle-template' });
    const row = '[data-panel-body="template"] [data-source="project"][data-template="beat"]';
    const choose = async (label) => {
      await waitFor('the template row', () =>
        page(
          program,
          'const r = document.querySelector(arguments[0]); r?.focus(); return !!r && r === document.activeElement;',
          row,
        ),
      );
      await keys(program, [KEY.Shift, KEY.F10]);
      await waitFor(`${label} in the menu`, () =>
        page(
          program,
          "const item = [...document.querySelectorAll('[role=menuitem]')].find((i) => i.textContent.trim() === arguments[0]); item?.focus(); return !!item && item === document.activeElement;",
          label,
        ),
      );
      await keys(program, [KEY.Enter]);
    };
    await choose('重命名…');
    await waitFor('the rename box', () =>
      page(program, "return document.activeElement?.closest('[data-text-question]') != null;"),
    );
    assert.deepEqual(await boxTexts(), ['重命名模板', '新的模板 ID（小写字母、数字、连字符）：', '取消', '重命名']);
    await screen('template-rename');
    await keys(program, [KEY.Escape]);
    await waitFor('the row focused again', () =>
      page(program, 'return document.activeElement === document.querySelector(arguments[0]);', row),
    );

    await choose('删除');
    await waitFor('the question on screen', () => desktop.dialogWindows().length === 1);
    assert.deepEqual(lastBox(), {
      title: '删除模板',
      message: '删除模板“节拍”？此操作无法撤销。',
      ok: '删除',
      cancel: '取消',
    });
    await keepScreenshot('chinese-template-delete-question.png', desktop);
    await desktop.answerDialog(() => desktop.pressKeys('Escape'));
    assert.ok(existsSync(join(templates, 'beat.md')));

    // A file deleted from the tree.
    const draft = join(dir, '废稿.md');
    writeFileSync(draft, '# 废稿\n');
    await waitFor('the row of the file', () =>
      page(
        program,
        'const r = document.querySelector(`[data-path="${arguments[0]}"]`); r?.focus(); return !!r && r === document.activeElement;',
        draft,
      ),
    );
    await keys(program, [KEY.Delete]);
    await waitFor('the question on screen', () => desktop.dialogWindows().length === 1);
    assert.deepEqual(lastBox(), {
      title: '删除',
      message: '删除“废稿.md”？此操作无法撤销。',
      ok: '删除',
      cancel: '取消',
    });
    await keepScreenshot('chinese-tree-delete-question.png', desktop);
    await desktop.answerDialog(() => desktop.pressKeys('shift+Tab Return'));
    await waitFor('the file gone', () => !existsSync(draft));
  });

  test('a new project, its refusal, the export dialog, the snapshots and statistics, a rename in the tree and a template refused', async () => {
    const run = (id) => program.invoke('plugin:event|emit', { event: 'menu-command', payload: id });
    const shown = (selector) => page(program, 'return document.querySelector(arguments[0]) !== null;', selector);
    const fill = (selector, value) =>
      page(
        program,
        'const field = document.querySelector(arguments[0]); field.value = arguments[1]; field.dispatchEvent(new Event("input", { bubbles: true }));',
        selector,
        value,
      );
    const english = [];
    const look = async (name) => english.push(...(await englishOn(name)).map((text) => `${name}: ${text}`));

    // A new project named like a folder already there is refused in Chinese, the dialog kept.
    await run('new-project');
    await waitFor('the dialog with its templates', () =>
      page(program, 'return document.querySelectorAll(\'[data-dialog="new-project"] [data-template]\').length >= 7;'),
    );
    await look('new-project');
    await fill('input[name=project-location]', dirname(dir));
    await fill('input[name=project-name]', basename(dir));
    await program.session.click('[data-dialog="new-project"] [data-action="create"]');
    await waitFor('the refusal', () => shown('[data-create-failed]'));
    assert.equal(
      await page(program, "return document.querySelector('[data-create-failed]').textContent;"),
      `${dir} 处已有同名的文件夹或文件：请换一个名称或位置。`,
    );
    await look('new-project-refused');
    await keys(program, [KEY.Escape]);
    await waitFor('the dialog gone', async () => !(await shown('[data-dialog="new-project"]')));

    // Each panel or dialog, what shows it loaded, and how it goes again.
    const screens = [
      [
        'export-project',
        '[data-pandoc-status]:not([data-pandoc-status="checking"])',
        () => keys(program, [KEY.Escape]),
      ],
      ['toggle-snapshot', '[data-testid=snapshot-name]', () => run('toggle-snapshot')],
      ['toggle-stats', '[data-testid=stats-today-minutes]', () => run('toggle-stats')],
    ];
    for (const [id, selector, close] of screens) {
      await run(id);
      await waitFor(`${id} on screen`, () => shown(selector));
      await look(id);
      await close();
      await waitFor(`${id} gone`, async () => !(await shown(selector)));
    }

    // A chapter renamed in the tree.
    await waitFor('the chapter\u2019s row focused', () =>
      page(
        program,
        'const r = document.querySelector(`[data-path="${arguments[0]}"]`); r?.focus(); return !!r && r === document.activeElement;',
        chapter,
      ),
    );
    await keys(program, [KEY.F2]);
    await waitFor('the rename field', () =>
      page(program, "return document.activeElement?.classList.contains('rename');"),
    );
    await look('tree-rename');
    await keys(program, [KEY.Escape]);
    await waitFor('the rename field gone', async () => !(await shown('input.rename')));

    // A template named only in Chinese gives no id: the settings say so in Chinese.
    await page(program, 'window.__KESTRANE_PAGE__.ui.toggleSettings();');
    await waitFor('the settings screen', () => shown('.settings nav [data-section="templates"]'));
    await program.session.click('.settings nav [data-section="templates"]');
    await waitFor('the templates section', () =>
      shown('[data-settings-section="templates"] input[name=template-name]'),
    );
    await fill('[data-settings-section="templates"] input[name=template-name]', '我的模板');
    await program.session.click('[data-settings-section="templates"] .save button');
    await waitFor('the refusal', () => shown('[data-templates-failed]'));
    assert.equal(
      await page(program, "return document.querySelector('[data-templates-failed]').textContent;"),
      '模板的 ID 由名称生成，“我的模板”生成不出可用的 ID：名称请用字母 a–z、数字、空格或连字符。',
    );
    await look('settings-templates-refused');
    await page(program, 'window.__KESTRANE_PAGE__.ui.toggleSettings();');
    await waitFor('the settings screen to close', async () => !(await shown('.settings')));
    assert.deepEqual(english, []);
  });
});

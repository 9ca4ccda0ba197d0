import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { programOnProject } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';
import { KEY } from '../lib/webdriver.js';

// A Chinese novel in volumes, with the interface switched to Chinese in the
// settings while the program runs: the palette, the statistics, a restore in
// the snapshot panel, the tree's boards and a publish channel's address all
// speak Chinese at once.

const page = (program, script, ...args) => program.session.execute(script, ...args);

const FIRST = '# 第一章 雾起\n\n雾从海上来。\n';

function makeProject() {
  const dir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-zh-whole-'));
  for (const volume of ['第一卷', '第二卷']) mkdirSync(join(dir, volume));
  writeFileSync(join(dir, '第一卷', '第一章.md'), FIRST);
  writeFileSync(join(dir, '第二卷', '第一章.md'), '# 第一章 归港\n\n船回来了，灯塔还亮着。\n');
  writeFileSync(join(dir, '情节.kanban'), JSON.stringify({ columns: [{ id: 'todo', name: '待写', cards: [] }] }));
  return dir;
}

/** Sets a field's value whole and tells the page, as typing it would. */
const fill = (program, selector, value) =>
  page(
    program,
    'const field = document.querySelector(arguments[0]); field.value = arguments[1]; field.dispatchEvent(new Event("input", { bubbles: true }));',
    selector,
    value,
  );

describe('the Chinese interface, whole', () => {
  const shared = programOnProject(makeProject, '第一卷');
  let program;
  let dir;
  before(() => ({ program, dir } = shared));

  test('switched in the settings, the palette follows at once and finds a command in either language', async () => {
    await page(program, 'window.__KESTRANE_PAGE__.ui.toggleSettings();');
    await waitFor('the language choice', () =>
      page(program, "return document.getElementById('settings-language') !== null;"),
    );
    await page(
      program,
      "const field = document.getElementById('settings-language'); field.value = 'zh-CN'; field.dispatchEvent(new Event('change', { bubbles: true }));",
    );
    await waitFor('the page in Chinese', () =>
      page(
        program,
        "return window.__KESTRANE_PAGE__.i18n.locale === 'zh-CN' && document.querySelector('.settings')?.textContent.includes('语言');",
      ),
    );
    await page(program, 'window.__KESTRANE_PAGE__.ui.toggleSettings();');
    await waitFor('the settings screen to close', () =>
      page(program, "return document.querySelector('.settings') === null;"),
    );

    await program.session.chords([KEY.Control, KEY.Shift, 'p']);
    await waitFor('the palette', () =>
      page(program, "return document.querySelector('[role=dialog] [role=listbox] [role=option]') !== null;"),
    );
    const stats = () =>
      page(
        program,
        "const row = document.querySelector('[role=option][data-command=toggle-stats]'); return row && [row.querySelector('.label').textContent, row.querySelector('.second')?.textContent ?? null];",
      );
    assert.deepEqual(await stats(), ['切换写作统计', 'Toggle Writing Stats']);
    // Every first line is Chinese now (the product's name aside).
    const english = await page(
      program,
      "return [...document.querySelectorAll('[role=option] .label')].map((l) => l.textContent).filter((text) => /^[\\x20-\\x7e]+$/.test(text));",
    );
    assert.deepEqual(english, []);
    await keepScreenshot('zh-palette.png', program);

    await program.session.typeText('writing stats');
    await waitFor('the English words to find it', () =>
      page(
        program,
        "return [...document.querySelectorAll('[role=option]')].map((o) => o.dataset.command).join() === 'toggle-stats';",
      ),
    );
    assert.deepEqual(await stats(), ['切换写作统计', 'Toggle Writing Stats']);
    await keepScreenshot('zh-palette-search.png', program);
    await program.session.chords([KEY.Escape]);
    await waitFor('the palette to close', () =>
      page(program, "return document.querySelector('[role=dialog] [role=listbox]') === null;"),
    );
  });

  test('the statistics name each chapter\u2019s volume and the minutes in Chinese', async () => {
    assert.deepEqual(await program.invoke('record_writing_stats', { projectDir: dir, wordDelta: 120, minutes: 7 }), {
      ok: true,
      value: null,
    });
    await program.session.chords([KEY.Control, KEY.Shift, '4']);
    const shown = await waitFor('the chapters and the minutes', async () => {
      const seen = await page(
        program,
        "return { minutes: document.querySelector('[data-testid=stats-today-minutes]')?.textContent.trim(), chapters: [...document.querySelectorAll('.stats .chapters li')].map((li) => [li.querySelector('.name').textContent, li.querySelector('.folder')?.textContent ?? '']) };",
      );
      return seen.minutes === '7 分钟' && seen.chapters.length === 2 ? seen : null;
    });
    assert.deepEqual(shown.chapters.map(([name, folder]) => `${folder}/${name}`).sort(), [
      '第一卷/第一章.md',
      '第二卷/第一章.md',
    ]);
    await keepScreenshot('zh-stats-panel.png', program);
    await program.session.chords([KEY.Control, KEY.Shift, '4']);
    await waitFor('the statistics to close', () => page(program, "return document.querySelector('.stats') === null;"));
  });

  test('after a restore, its way back is in the open snapshot panel at once, named in Chinese, with the keyboard on it', async () => {
    const chapter = join(dir, '第一卷', '第一章.md');
    await program.session.chords([KEY.Control, KEY.Shift, '3']);
    await waitFor('the snapshot panel', () =>
      page(program, "return document.querySelector('[data-testid=snapshot-name]') !== null;"),
    );
    await fill(program, '[data-testid=snapshot-name]', '初稿');
    await program.session.click('[data-testid=snapshot-create]');
    await waitFor('the snapshot', () =>
      page(program, "return document.querySelector('.snapshots .row .name')?.textContent === '初稿';"),
    );

    writeFileSync(chapter, '# 第一章 雾起\n\n全改了。\n');
    await program.session.click('.snapshots .row button.restore');
    await waitFor('the question', () =>
      page(program, "return document.querySelector('.snapshots .confirm') !== null;"),
    );
    await program.session.click('.snapshots .row button.danger');
    await waitFor('the old text on disk', () => readFileSync(chapter, 'utf8') === FIRST);
    const rows = await waitFor('the way back in the list', async () => {
      const seen = await page(
        program,
        "return [...document.querySelectorAll('.snapshots .row')].map((row) => [row.querySelector('.name').textContent, row.dataset.undo ?? '', row.querySelector('.undo-hint')?.textContent ?? '']);",
      );
      return seen.length === 2 ? seen : null;
    });
    assert.deepEqual(
      rows.map(([name, undo]) => [name, undo]),
      [
        ['恢复前', 'true'],
        ['初稿', ''],
      ],
    );
    assert.match(rows[0][2], /撤销/);
    await waitFor('the keyboard on its Restore button', () =>
      page(program, "return document.activeElement?.matches('.snapshots .row[data-undo] button.restore') ?? false;"),
    );
    await keepScreenshot('zh-snapshot-panel-after-restore.png', program);
    await program.session.chords([KEY.Control, KEY.Shift, '3']);
    await waitFor('the snapshot panel to close', () =>
      page(program, "return document.querySelector('.snapshots') === null;"),
    );
  });

  test('a board shows its extension once, and a site address that is not one is refused in Chinese', async () => {
    const board = join(dir, '情节.kanban');
    const label = await page(
      program,
      'const row = document.querySelector(`[data-path="${arguments[0]}"]`); return [row.querySelector(".name").textContent, row.querySelector(".tag").textContent];',
      board,
    );
    assert.deepEqual(label, ['情节', '.kanban']);

    await page(program, 'window.__KESTRANE_PAGE__.ui.toggleSettings();');
    await waitFor('the settings screen', () =>
      page(program, "return document.querySelector('.settings nav [data-section=publish]') !== null;"),
    );
    await program.session.click('.settings nav [data-section=publish]');
    await waitFor('the publish section', () =>
      page(program, 'return document.querySelector("[data-channel-add]") !== null;'),
    );
    await page(
      program,
      "const field = document.querySelector('[data-channel-platform]'); field.value = 'ghost'; field.dispatchEvent(new Event('change', { bubbles: true }));",
    );
    await program.session.click('[data-channel-add]');
    await waitFor('the channel form', () =>
      page(program, "return document.querySelector('[data-entry-form] [data-field=admin_url]') !== null;"),
    );
    await fill(program, '[data-entry-form] [data-field=admin_url]', 'http;//blog.example');
    await fill(program, '[data-entry-form] [data-field=api_key]', 'id:00ff');
    await program.session.click('[data-entry-save]');
    const refusal = await waitFor('the refusal', () =>
      page(program, "return document.querySelector('[data-entry-form] [data-entry-error]')?.textContent ?? null;"),
    );
    assert.equal(refusal, '“http;//blog.example”不是网址：须以 http:// 或 https:// 开头。');
    const stored = await program.invoke('get_publish_settings');
    assert.deepEqual(stored.value.channels, []);
    await keepScreenshot('zh-publish-address-refused.png', program);
    await page(program, 'window.__KESTRANE_PAGE__.ui.toggleSettings();');
    await waitFor('the settings screen to close', () =>
      page(program, "return document.querySelector('.settings') === null;"),
    );
  });

  test('the detail of a notice, a back-end error, reads in Chinese', async () => {
    await page(
      program,
      "window.__KESTRANE_PAGE__.notices.show('notice.folderUnreadable', { path: '/书稿/锁住' }, 'IO error: Permission denied (os error 13)', { lasting: true });",
    );
    const detail = await waitFor('the notice', () =>
      page(program, "return document.querySelector('.notice .detail')?.textContent.trim() ?? null;"),
    );
    assert.equal(detail, '读写错误：权限不足（系统错误 13）');
    await keepScreenshot('zh-notice-detail.png', program);
    await page(program, 'window.__KESTRANE_PAGE__.notices.reset();');
  });
});

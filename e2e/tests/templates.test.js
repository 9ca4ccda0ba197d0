import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';
import { KEY } from '../lib/webdriver.js';

// Templates in the real program: a project made from the new-project dialog
// lands on disk and opens; a snippet from the templates panel goes into the
// open chapter at the cursor.

describe('templates', () => {
  let program;
  let home;
  const page = (script, ...args) => program.session.execute(script, ...args);
  const press = (...values) => program.session.chords(values);
  const type = (text) => program.session.typeText(text);
  /** What the last of the program's message boxes said. */
  const lastBox = () => JSON.parse(readFileSync(join(home, 'boxes.jsonl'), 'utf8').trim().split('\n').at(-1));
  const liveText = () =>
    page(
      'const tabs = window.__KESTRANE_PAGE__.tabs; const tab = tabs.activeTab; return tab ? (tabs.getView(tab.id)?.text() ?? tab.content) : null;',
    );

  before(async () => {
    home = makeHome();
    program = await startProgram({ home, env: { KESTRANE_TEST_DIALOG_LOG: join(home, 'boxes.jsonl') } });
    await program.waitForPage();
    await waitFor('the welcome screen', () =>
      page("return document.querySelector('.welcome-screen .actions') !== null;"),
    );
  });
  after(async () => {
    await program?.stop();
  });

  test('the welcome screen makes a novel from the dialog, on disk and open', async () => {
    await page(
      "[...document.querySelectorAll('.welcome-screen .actions button')].find((b) => b.textContent.trim() === 'New Project').click();",
    );
    await waitFor('the dialog with its templates', () =>
      page('return document.querySelectorAll(\'[data-dialog="new-project"] [data-template]\').length === 7;'),
    );
    // Without a documents folder the home folder is proposed; the name is selected for typing over.
    assert.equal(await page("return document.querySelector('input[name=project-location]').value;"), home);
    await waitFor('the name field to have the focus', () =>
      page("return document.activeElement?.name === 'project-name';"),
    );
    assert.equal(await page("return document.querySelector('[data-template].selected')?.dataset.template;"), 'blank');

    await program.session.click('[data-template="novel"]');
    await program.session.click('input[name=project-name]');
    await press(KEY.Control, 'a');
    await type('Saga');
    await waitFor('the novel selected', () =>
      page("return document.querySelector('[data-template].selected')?.dataset.template === 'novel';"),
    );
    await keepScreenshot('new-project-dialog.png', program);

    await program.session.click('[data-dialog="new-project"] [data-action="create"]');
    const project = join(home, 'Saga');
    await waitFor('the new project to open', () =>
      page('return window.__KESTRANE_PAGE__.workspace.projectDir;').then((dir) => dir === project),
    );
    assert.equal(await page('return document.querySelector(\'[data-dialog="new-project"]\') === null;'), true);
    assert.equal(readFileSync(join(project, 'Chapter 1.md'), 'utf8'), '# Saga\n\n');
    assert.equal(readFileSync(join(project, 'Chapter 3.md'), 'utf8'), '# Chapter 3\n\n');
    assert.match(
      readFileSync(join(project, '.kestrane', 'project.toml'), 'utf8'),
      /^\[project\]\nname = "Saga"\ntype = "novel"\n/,
    );
    await waitFor('the chapters in the tree', () =>
      page('return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;', join(project, 'Chapter 2.md')),
    );
  });

  test('the palette opens the dialog too, and a taken name is refused inside it', async () => {
    await press(KEY.Control, KEY.Shift, 'P');
    await waitFor('the palette', () => page("return document.activeElement?.placeholder === 'Type a command...';"));
    await type('New Project from');
    await waitFor('the command', () =>
      page('return document.querySelector(\'[role=option][data-command="new-project"]\') !== null;'),
    );
    await press(KEY.Enter);
    await waitFor('the dialog', () =>
      page('return document.querySelectorAll(\'[data-dialog="new-project"] [data-template]\').length === 7;'),
    );
    await waitFor('the name field to have the focus', () =>
      page("return document.activeElement?.name === 'project-name';"),
    );
    await press(KEY.Control, 'a');
    await type('Saga');
    await program.session.click('[data-dialog="new-project"] [data-action="create"]');
    const error = await waitFor('the refusal', () =>
      page('return document.querySelector(\'[data-dialog="new-project"] .error\')?.textContent ?? null;'),
    );
    assert.equal(error, `There is already a folder or file at ${join(home, 'Saga')}: choose another name or location.`);
    assert.equal(await page("return document.querySelector('input[name=project-name]').value;"), 'Saga');
    await keepScreenshot('new-project-dialog-refused.png', program);
    await press(KEY.Escape);
    await waitFor('the dialog to close', () =>
      page('return document.querySelector(\'[data-dialog="new-project"]\') === null;'),
    );
  });

  test('a snippet from the templates panel goes in at the cursor', async () => {
    const project = join(home, 'Saga');
    const chapter = join(project, 'Chapter 2.md');
    await program.session.click(`[data-path="${chapter}"]`);
    await waitFor('the chapter in the editor', () => liveText().then((text) => text === '# Chapter 2\n\n'));
    await waitFor('its editor', () =>
      page(
        "return document.querySelector('[data-pane=\"pane-1\"] .cm-content')?.textContent.includes('Chapter 2') ?? false;",
      ),
    );
    await program.session.click('[data-pane="pane-1"] .cm-content');
    await press(KEY.Control, KEY.End);
    await type('Night fell.');
    await press(KEY.Control, KEY.Alt, '5');
    await waitFor('the bundled templates', () =>
      page('return document.querySelector(\'[data-panel-body="template"] [data-template="scene-break"]\') !== null;'),
    );
    await keepScreenshot('templates-panel.png', program);
    await program.session.click('[data-panel-body="template"] [data-template="scene-break"]');
    await waitFor('the scene break in the text', () =>
      liveText().then((text) => text === '# Chapter 2\n\nNight fell.\n* * *\n\n\n'),
    );
    // The caret stands where the template's marker was: typing goes on from there.
    await type('Dawn.');
    await waitFor('the typing after the marker', () =>
      liveText().then((text) => text === '# Chapter 2\n\nNight fell.\n* * *\n\nDawn.\n'),
    );
    assert.equal(existsSync(join(project, '.kestrane', 'templates')), false);

    // A template of the project's own, written from the panel's dialog.
    await program.session.click('[data-panel-body="template"] .new');
    await waitFor('the template dialog', () => page("return document.activeElement?.name === 'template-name';"));
    await type('Beat Marker');
    await program.session.click('[data-dialog="template"] textarea[name=template-body]');
    await type('-- beat --');
    await keepScreenshot('template-dialog.png', program);
    await press(KEY.Control, KEY.Enter);
    await waitFor('the project row', () =>
      page(
        'return document.querySelector(\'[data-panel-body="template"] [data-source="project"][data-template="beat-marker"]\') !== null;',
      ),
    );
    assert.equal(
      readFileSync(join(project, '.kestrane', 'templates', 'beat-marker.md'), 'utf8'),
      '---\nname: Beat Marker\nmode: insert\n---\n-- beat --',
    );
  });

  test('a project template is renamed in the page\u2019s box and deleted after the program\u2019s question, by keyboard', async () => {
    const folder = join(home, 'Saga', '.kestrane', 'templates');
    const row = (id) => `[data-panel-body="template"] [data-source="project"][data-template="${id}"]`;
    /** Opens the row's menu from the keyboard and chooses `label`. */
    const choose = async (id, label) => {
      await waitFor(`the row of ${id}`, () =>
        page(
          'const row = document.querySelector(arguments[0]); row?.focus(); return row === document.activeElement;',
          row(id),
        ),
      );
      await press(KEY.Shift, KEY.F10);
      await waitFor(`${label} in the menu`, () =>
        page(
          "return [...document.querySelectorAll('[role=menuitem]')].some((item) => item.textContent.trim() === arguments[0]);",
          label,
        ),
      );
      await page(
        "[...document.querySelectorAll('[role=menuitem]')].find((item) => item.textContent.trim() === arguments[0]).focus();",
        label,
      );
      await press(KEY.Enter);
    };

    await choose('beat-marker', 'Rename…');
    await waitFor('the rename box, its field holding the id, selected', () =>
      page(
        `const field = document.querySelector('[data-text-question] input');
         return field === document.activeElement && field.value === 'beat-marker' && field.selectionEnd - field.selectionStart === 11;`,
      ),
    );
    assert.deepEqual(
      await page(
        "const box = document.querySelector('[data-text-question]'); return [box.querySelector('h2').textContent, ...[...box.querySelectorAll('button')].map((b) => b.textContent)];",
      ),
      ['Rename Template', 'Cancel', 'Rename'],
    );
    await keepScreenshot('template-rename-box.png', program);
    // Escape keeps the name; the keyboard is back on the row.
    await press(KEY.Escape);
    await waitFor('the box gone, the row focused', () =>
      page(
        'return document.querySelector("[data-text-question]") === null && document.activeElement === document.querySelector(arguments[0]);',
        row('beat-marker'),
      ),
    );
    assert.equal(existsSync(join(folder, 'beat-marker.md')), true);
    await choose('beat-marker', 'Rename…');
    await waitFor('the rename box', () =>
      page("return document.activeElement?.closest('[data-text-question]') != null;"),
    );
    // An id the back end turns down is said in the box, which stays open with what was typed.
    const refusal = (typed) =>
      page(
        `const box = document.querySelector('[data-text-question]');
         return box && box.querySelector('input').value === arguments[0] ? (box.querySelector('[role=alert]')?.textContent ?? null) : null;`,
        typed,
      );
    await type('a/b');
    await press(KEY.Enter);
    await waitFor('the refusal in the box', async () => (await refusal('a/b')) !== null);
    assert.equal(
      await refusal('a/b'),
      'A template id cannot hold “/”: use only lowercase letters a–z, digits and dashes.',
    );
    await keepScreenshot('template-rename-refused.png', program);
    const boxIsGone = () =>
      waitFor('the box gone, the row focused', () =>
        page(
          'return document.querySelector("[data-text-question]") === null && document.activeElement === document.querySelector(arguments[0]);',
          row('beat-marker'),
        ),
      );
    const boxWithId = (title) =>
      waitFor(`the box "${title}", its field holding the id, selected`, () =>
        page(
          `const box = document.querySelector('[data-text-question]');
           const field = box?.querySelector('input');
           return box?.querySelector('h2').textContent === arguments[0] && field === document.activeElement &&
             field.value === 'beat-marker' && field.selectionEnd - field.selectionStart === 11;`,
          title,
        ),
      );
    // In the Chinese interface the box, its buttons and its refusal are in Chinese.
    await press(KEY.Escape);
    await boxIsGone();
    await page('return window.__KESTRANE_PAGE__.i18n.setLocale(arguments[0]);', 'zh-CN');
    await choose('beat-marker', '重命名…');
    await boxWithId('重命名模板');
    await type('Scene 2');
    await press(KEY.Enter);
    await waitFor('the Chinese refusal in the box', async () => (await refusal('Scene 2'))?.includes('模板') ?? false);
    assert.equal(await refusal('Scene 2'), '模板 ID 须以小写字母 a–z 或数字开头，“Scene 2”不是。');
    assert.deepEqual(
      await page(
        "const box = document.querySelector('[data-text-question]'); return [box.querySelector('h2').textContent, box.querySelector('label span').textContent, ...[...box.querySelectorAll('button')].map((b) => b.textContent)];",
      ),
      ['重命名模板', '新的模板 ID（小写字母、数字、连字符）：', '取消', '重命名'],
    );
    await keepScreenshot('template-rename-refused-chinese.png', program);
    await press(KEY.Escape);
    await boxIsGone();
    await page('return window.__KESTRANE_PAGE__.i18n.setLocale(arguments[0]);', 'en');
    assert.equal(existsSync(join(folder, 'beat-marker.md')), true);
    await choose('beat-marker', 'Rename…');
    await boxWithId('Rename Template');
    await type('beat');
    await press(KEY.Enter);
    await waitFor('the renamed template, its row focused', () =>
      page('return document.activeElement === document.querySelector(arguments[0]);', row('beat')),
    );
    assert.equal(existsSync(join(folder, 'beat.md')), true);
    assert.equal(existsSync(join(folder, 'beat-marker.md')), false);

    // The delete asks in the program's box, its button named for it: Escape keeps the template.
    const desktop = desktopOf(program);
    await choose('beat', 'Delete');
    await waitFor('the question on screen', () => desktop.dialogWindows().length === 1);
    assert.deepEqual(lastBox(), {
      title: 'Delete Template',
      message: 'Delete template "Beat Marker"? This cannot be undone.',
      ok: 'Delete',
      cancel: 'Cancel',
    });
    await keepScreenshot('template-delete-question.png', desktop);
    await desktop.answerDialog(() => desktop.pressKeys('Escape'));
    await waitFor('the row focused again', () =>
      page('return document.activeElement === document.querySelector(arguments[0]);', row('beat')),
    );
    assert.equal(existsSync(join(folder, 'beat.md')), true);
    await choose('beat', 'Delete');
    await desktop.answerDialog(() => desktop.pressKeys('shift+Tab Return'));
    await waitFor(
      'the template gone from disk and panel',
      async () =>
        !existsSync(join(folder, 'beat.md')) &&
        (await page('return document.querySelector(arguments[0]) === null;', row('beat'))),
    );
  });

  test('the settings save the open project as a template, which the dialog then offers; a zip imports', async () => {
    await page('window.__KESTRANE_PAGE__.ui.settingsOpen = true;');
    await waitFor('the settings screen', () =>
      page('return document.querySelector(\'.settings nav [data-section="templates"]\') !== null;'),
    );
    await program.session.click('.settings nav [data-section="templates"]');
    await waitFor('the empty list', () =>
      page("return document.querySelector('[data-settings-section=\"templates\"] .muted')?.textContent ?? '';").then(
        (text) => text.startsWith('No custom templates yet.'),
      ),
    );
    await program.session.click('[data-settings-section="templates"] input[name=template-name]');
    await type('Saga Base');
    await press(KEY.Enter);
    await waitFor('the saved template', () =>
      page('return document.querySelector(\'[data-user-template="saga-base"]\') !== null;'),
    );
    const saved = join(home, '.kestrane', 'templates', 'saga-base');
    assert.equal(
      readFileSync(join(saved, 'template.toml'), 'utf8'),
      'id = "saga-base"\nname = "Saga Base"\ndescription = ""\ncategory = "custom"\n',
    );
    assert.equal(readFileSync(join(saved, 'Chapter 1.md'), 'utf8'), '# Saga\n\n');

    // An archive imports through the program's own bridge and appears beside it.
    const scratch = mkdtempSync(join(tmpdir(), 'kestrane-e2e-zip-'));
    try {
      mkdirSync(join(scratch, 'Noir', '.kestrane'), { recursive: true });
      writeFileSync(join(scratch, 'Noir', '.kestrane', 'project.toml'), '[project]\nname = "Noir"\n');
      writeFileSync(join(scratch, 'Noir', 'Scene.md'), '# Scene\n');
      execFileSync('zip', ['-qr', join(scratch, 'Noir Kit.zip'), 'Noir'], { cwd: scratch });
      assert.deepEqual(await program.invoke('import_template_zip', { zipPath: join(scratch, 'Noir Kit.zip') }), {
        ok: true,
        value: { id: 'noir-kit', name: 'Noir Kit', description: '', category: 'custom', builtin: false },
      });
      writeFileSync(join(scratch, 'bad.zip'), 'not a zip');
      const refused = await program.invoke('import_template_zip', { zipPath: join(scratch, 'bad.zip') });
      assert.equal(refused.ok, false);
      assert.match(refused.value, /^Invalid template zip: /);
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
    assert.equal(readFileSync(join(home, '.kestrane', 'templates', 'noir-kit', 'Scene.md'), 'utf8'), '# Scene\n');
    await keepScreenshot('settings-templates.png', program);
    await press(KEY.Escape);
    await waitFor('the settings to close', () => page("return document.querySelector('.settings') === null;"));

    // The dialog lists the user's templates under their category, with the badge.
    await press(KEY.Control, KEY.Shift, 'P');
    await waitFor('the palette', () => page("return document.activeElement?.placeholder === 'Type a command...';"));
    await type('New Project from');
    await waitFor('the command', () =>
      page('return document.querySelector(\'[role=option][data-command="new-project"]\') !== null;'),
    );
    await press(KEY.Enter);
    await waitFor('the custom category', () =>
      page('return document.querySelector(\'[data-dialog="new-project"] [data-category="custom"]\') !== null;'),
    );
    await program.session.click('[data-dialog="new-project"] [data-category="custom"]');
    assert.deepEqual(
      await page(
        "return [...document.querySelectorAll('[data-dialog=\"new-project\"] [data-template]')].map((c) => [c.dataset.template, c.querySelector('.badge')?.textContent]).sort();",
      ),
      [
        ['noir-kit', 'Custom'],
        ['saga-base', 'Custom'],
      ],
    );
    await press(KEY.Escape);
    await waitFor('the dialog to close', () =>
      page('return document.querySelector(\'[data-dialog="new-project"]\') === null;'),
    );
  });

  test('with the Chinese interface the dialog speaks Chinese and the novel gets Chinese chapters', async () => {
    await page('return window.__KESTRANE_PAGE__.i18n.setLocale(arguments[0]);', 'zh-CN');
    await waitFor('the Chinese strip', () => page("return document.body.textContent.includes('模板');"));
    await press(KEY.Control, KEY.Shift, 'P');
    await waitFor('the palette', () =>
      page('return document.querySelector(\'[role=option][data-command="new-project"]\') !== null;'),
    );
    await page('document.querySelector(\'[role=option][data-command="new-project"]\').click();');
    await waitFor('the Chinese dialog', () =>
      page("return document.querySelector('[data-dialog=\"new-project\"] h2')?.textContent === '新建项目';"),
    );
    await waitFor('the templates', () =>
      page("return document.querySelector('[data-template=\"novel\"]')?.textContent.includes('小说') ?? false;"),
    );
    await program.session.click('[data-template="novel"]');
    await program.session.click('input[name=project-name]');
    await press(KEY.Control, 'a');
    await page(
      "const input = document.querySelector('input[name=project-name]'); input.value = '我的小说'; input.dispatchEvent(new Event('input', { bubbles: true }));",
    );
    await keepScreenshot('new-project-dialog-chinese.png', program);
    await program.session.click('[data-dialog="new-project"] [data-action="create"]');
    const project = join(home, '我的小说');
    await waitFor('the Chinese project to open', () =>
      page('return window.__KESTRANE_PAGE__.workspace.projectDir;').then((dir) => dir === project),
    );
    assert.equal(readFileSync(join(project, '第一章.md'), 'utf8'), '# 我的小说\n\n');
    assert.equal(readFileSync(join(project, '第三章.md'), 'utf8'), '# 第三章\n\n');
    await page('return window.__KESTRANE_PAGE__.i18n.setLocale(arguments[0]);', 'en');
  });

  test('a template that cannot be read is said in the dialog and the settings, with Try again', async () => {
    // A user template whose description is not UTF-8: the back end cannot list any.
    const broken = join(home, '.kestrane', 'templates', 'broken');
    mkdirSync(broken, { recursive: true });
    writeFileSync(join(broken, 'template.toml'), Buffer.from('id = "broken"\nname = "B\xff"\n', 'latin1'));
    const told = (selector) =>
      page(
        'return document.querySelector(arguments[0])?.textContent.trim() ?? null;',
        `${selector} [data-templates-list-failed]`,
      );
    try {
      await program.invoke('plugin:event|emit', { event: 'menu-command', payload: 'new-project' });
      const said = await waitFor('the dialog saying why', () => told('[data-dialog="new-project"]'));
      assert.match(said, /^The templates could not be listed: IO error: .+ Try again$/);
      assert.equal(
        await page('return document.querySelectorAll(\'[data-dialog="new-project"] [data-template]\').length;'),
        0,
      );
      await keepScreenshot('new-project-dialog-list-failed.png', program);
      // Once it is mended, Try again from the keyboard lists them.
      rmSync(broken, { recursive: true, force: true });
      await page(
        'document.querySelector(\'[data-dialog="new-project"] [data-templates-list-failed] button\').focus();',
      );
      await press(KEY.Enter);
      await waitFor(
        'the templates listed',
        async () =>
          (await told('[data-dialog="new-project"]')) === null &&
          (await page('return document.querySelectorAll(\'[data-dialog="new-project"] [data-template]\').length;')) >=
            7,
      );
      await press(KEY.Escape);
      await waitFor('the dialog to close', () =>
        page('return document.querySelector(\'[data-dialog="new-project"]\') === null;'),
      );

      mkdirSync(broken, { recursive: true });
      writeFileSync(join(broken, 'template.toml'), Buffer.from('id = "broken"\nname = "B\xff"\n', 'latin1'));
      await page('window.__KESTRANE_PAGE__.ui.settingsOpen = true;');
      await waitFor('the settings screen', () =>
        page('return document.querySelector(\'.settings nav [data-section="templates"]\') !== null;'),
      );
      await program.session.click('.settings nav [data-section="templates"]');
      assert.match(
        await waitFor('the section saying why', () => told('[data-settings-section="templates"]')),
        /^The templates could not be listed: IO error: .+ Try again$/,
      );
      await keepScreenshot('settings-templates-list-failed.png', program);
      rmSync(broken, { recursive: true, force: true });
      await program.session.click('[data-settings-section="templates"] [data-templates-list-failed] button');
      await waitFor(
        'the templates listed',
        async () =>
          (await told('[data-settings-section="templates"]')) === null &&
          (await page('return document.querySelector(\'[data-user-template="saga-base"]\') !== null;')),
      );
      await press(KEY.Escape);
      await waitFor('the settings to close', () => page("return document.querySelector('.settings') === null;"));
    } finally {
      rmSync(broken, { recursive: true, force: true });
    }
  });
});

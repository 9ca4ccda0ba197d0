import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The settings screen driven from the keyboard, as a writer would: opened
// with the native accelerator, changed through its fields, with the result
// on disk and in a second window at once.

const home = makeHome();
const settingsPath = join(home, '.kestrane', 'settings.json');
let program;
let desktop;
let mainHandle;
let otherHandle;

const onDisk = () => (existsSync(settingsPath) ? JSON.parse(readFileSync(settingsPath, 'utf8')) : {});
const page = (script, ...args) => program.session.execute(script, ...args);
const text = (selector) => page('return document.querySelector(arguments[0])?.textContent.trim() ?? null;', selector);
const texts = (selector) =>
  page('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', selector);
const switchTo = (handle) => program.session.command('POST', '/window', { handle });

/** Runs `check` in the second window, then comes back to the first whatever happened. */
async function inOtherWindow(check) {
  await switchTo(otherHandle);
  try {
    return await check();
  } finally {
    await switchTo(mainHandle);
  }
}

/** Replaces the text of the field `selector` by typing, then leaves it with Tab. */
async function typeInto(selector, value) {
  await page('document.querySelector(arguments[0]).focus();', selector);
  desktop.pressKeys('ctrl+a');
  desktop.typeText(value);
  desktop.pressKeys('Tab');
}

before(async () => {
  program = await startProgram({ home });
  await program.waitForPage();
  mainHandle = await program.session.command('GET', '/window');
  ({ handle: otherHandle } = await program.session.command('POST', '/window/new', { type: 'window' }));
  await switchTo(otherHandle);
  await program.waitForPage();
  // The other window shows and focuses itself once its page has started: the
  // page marks when it has asked, and a later call of the same page is
  // answered after that request has been handled.
  await waitFor('the other window to ask for the focus', () =>
    page("return performance.getEntriesByName('kestrane.frontend.main.window-shown').length > 0;"),
  );
  await program.invoke('plugin:window|is_focused');
  await switchTo(mainHandle);
  desktop = desktopOf(program);
  assert.deepEqual(await program.invoke('plugin:window|set_focus'), { ok: true, value: null });
  await waitFor('the window to take the focus', async () => (await program.invoke('plugin:window|is_focused')).value);
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('Ctrl+, opens the screen at its Editor section with the search focused and every section listed', async () => {
  desktop.pressKeys('ctrl+comma');
  await waitFor('the settings screen', () => page("return document.querySelector('.settings[role=dialog]') !== null;"));
  await waitFor('the search to take the focus', () =>
    page("return document.activeElement?.classList.contains('search');"),
  );
  assert.deepEqual(await texts('.settings nav .item'), [
    'Editor',
    'Theme',
    'Shortcuts',
    'Templates',
    'Plugins',
    'Image Hosts',
    'Publish',
    'Sync',
    'AI Talk',
    'AI Agent',
  ]);
  assert.equal(await text('.settings nav .item.current'), 'Editor');
  // The keyboard moves on with a visible ring.
  desktop.pressKeys('Tab');
  assert.deepEqual(
    await page(
      'const el = document.activeElement; const s = getComputedStyle(el); return [el.dataset.section, s.outlineStyle, s.outlineWidth];',
    ),
    ['editor', 'solid', '2px'],
  );
  await keepScreenshot('settings-editor.png', program);
});

test('an out-of-range sidebar font size is clamped and said so; the change reaches settings.json and the other window', async () => {
  await typeInto('#settings-sidebar-font', '30');
  await waitFor('18 on disk', () => onDisk().view?.sidebar_font_size === 18);
  assert.equal(await page("return document.querySelector('#settings-sidebar-font').value;"), '18');
  assert.match(await text('[data-setting="editor.sidebarFontSize"] + .message'), /between 12 and 18; 18 was used/);

  await page("document.querySelector('#settings-wrap').click();");
  await waitFor('wrap on disk', () => onDisk().view?.wrap_file_names === true);

  await inOtherWindow(() =>
    waitFor('the other window to follow', () =>
      page(
        'const v = window.__KESTRANE_PAGE__.settings.effective.view; return v.sidebar_font_size === 18 && v.wrap_file_names;',
      ),
    ),
  );
});

test('the width is kept in its range and followed by the other window', async () => {
  await typeInto('#settings-width', '2000');
  await waitFor('the stored width', () =>
    page("return JSON.parse(localStorage.getItem('kestrane-settings')).maxWidth === 2000;"),
  );
  assert.equal(
    await page('return document.querySelector(\'[data-setting="editor.width"] input[type=range]\').value;'),
    '1600',
  );
  await typeInto('#settings-width', '100000');
  await waitFor('the clamped width', () =>
    page("return JSON.parse(localStorage.getItem('kestrane-settings')).maxWidth === 9999;"),
  );
  assert.match(await text('[data-setting="editor.width"] + .message'), /between 480 and 9999; 9999 was used/);
  await inOtherWindow(() =>
    waitFor('the other window to follow', () =>
      page('return window.__KESTRANE_PAGE__.ui.editorSettings.maxWidth === 9999;'),
    ),
  );
});

test('a template that cannot name files is refused with its message; a preset is stored and previewed', async () => {
  await typeInto('#settings-template', '{N}-{oops}');
  await waitFor('the error', async () => (await text('[data-template-status]')) === 'Invalid template: {N}-{oops}');
  assert.notEqual(onDisk().new_file?.template, '{N}-{oops}');

  await page(`const select = document.querySelector('[data-setting="newfile.template"] select');
    select.value = '{date:YYMMDD}-{N}'; select.dispatchEvent(new Event('change', { bubbles: true }));`);
  await waitFor('the preset on disk', () => onDisk().new_file?.template === '{date:YYMMDD}-{N}');
  const now = new Date();
  const day = `${String(now.getFullYear() % 100).padStart(2, '0')}${String(now.getMonth() + 1).padStart(2, '0')}${String(now.getDate()).padStart(2, '0')}`;
  const preview = `Preview: ${day}-1.md, ${day}-2.md, ${day}-3.md`;
  await waitFor('the preview', async () => (await text('[data-template-status]')) === preview);
});

test('searching "sidebar font" finds its field, and Enter goes there', async () => {
  await page("document.querySelector('.settings .search').focus();");
  desktop.typeText('sidebar font');
  await waitFor('the results', async () => (await texts('[data-search-results] .item')).length === 1);
  assert.deepEqual(await texts('[data-search-results] h2, [data-search-results] .item'), [
    'Editor',
    'Sidebar font size',
  ]);
  desktop.pressKeys('Return');
  await waitFor('the field to take the focus', () =>
    page("return document.activeElement?.id === 'settings-sidebar-font';"),
  );
  assert.equal(await page("return document.querySelector('.settings .search').value;"), '');
});

test('image hosts are added, made active and kept, with the settings file holding them', async () => {
  await program.session.click('.settings nav [data-section="image-hosts"]');
  await waitFor('the empty list', async () => (await text('[data-image-hosts] .empty')) === 'No image hosts yet.');
  const hosts = () => texts('[data-image-hosts] [data-host] .name');
  const fill = async (values) => {
    for (const [key, value] of Object.entries(values)) {
      const field = `[data-entry-form] [data-field="${key}"]`;
      await typeInto(field, value);
      // The keys typed have all arrived before the next field takes the focus.
      await waitFor(`${key} typed`, () =>
        page(
          'return document.querySelector(arguments[0]).value === arguments[1] && document.activeElement !== document.querySelector(arguments[0]);',
          field,
          value,
        ),
      );
    }
  };

  // A custom endpoint, chosen and added from the keyboard: the first host becomes the active one.
  await page("document.querySelector('[data-host-provider]').focus();");
  await page(`const select = document.querySelector('[data-host-provider]');
    select.value = 'custom'; select.dispatchEvent(new Event('change', { bubbles: true }));`);
  desktop.pressKeys('Tab Return');
  await waitFor('the form on the name', () => page("return document.activeElement?.dataset.field === 'name';"));
  assert.equal(await page("return document.querySelector('[data-entry-form] [data-field=name]').value;"), 'Custom');
  assert.equal(await page("return document.querySelector('[data-entry-form] [data-field=bearer]').type;"), 'password');
  await fill({ name: 'My endpoint', post_url: 'https://up.example/upload', bearer: 'secret-token' });
  await page("document.querySelector('[data-entry-form] [data-field=post_url]').focus();");
  desktop.pressKeys('Return');
  await waitFor('the host listed', async () => (await hosts()).length === 1);
  assert.equal(await text('[data-host] [data-host-active]'), 'Active');

  // An S3 host, its form left with Escape once (nothing stored), then saved.
  await page(`const select = document.querySelector('[data-host-provider]');
    select.value = 's3'; select.dispatchEvent(new Event('change', { bubbles: true }));`);
  await page("document.querySelector('[data-host-add]').click();");
  await waitFor('the S3 form', () =>
    page("return document.querySelector('[data-entry-form] [data-field=region]')?.value === 'us-east-1';"),
  );
  desktop.pressKeys('Escape');
  await waitFor('the form to close', () => page("return document.querySelector('[data-entry-form]') === null;"));
  assert.equal(await page("return document.querySelector('.settings') !== null;"), true);
  await waitFor('the keyboard back on Add', () =>
    page('return document.activeElement?.dataset.hostAdd !== undefined;'),
  );
  desktop.pressKeys('Return');
  await waitFor('the S3 form again', () => page("return document.activeElement?.dataset.field === 'name';"));
  await fill({
    name: 'Pictures R2',
    access_key_id: 'AKID',
    secret_access_key: 'shh',
    bucket: 'pics',
    region: 'auto',
    endpoint: 'https://r2.example',
  });
  await keepScreenshot('settings-image-host-form.png', program);
  await page("document.querySelector('[data-entry-save]').click();");
  await waitFor('two hosts', async () => (await hosts()).length === 2);

  // The second one made active, and pasted pictures uploaded at once.
  const second = await page("return document.querySelectorAll('[data-host]')[1].dataset.host;");
  await page('document.querySelector(`[data-host="${arguments[0]}"] [data-host-use]`).focus();', second);
  desktop.pressKeys('Return');
  await waitFor('the second host active', () =>
    page('return document.querySelector(`[data-host="${arguments[0]}"] [data-host-active]`) !== null;', second),
  );
  assert.equal(await page('return document.activeElement?.closest("[data-host]")?.dataset.host ?? null;'), second);
  await page("document.querySelector('[data-host-auto-on-paste]').click();");
  await waitFor('upload on paste on disk', () => onDisk().image_hosts?.auto_on_paste === true);
  await keepScreenshot('settings-image-hosts.png', program);

  const stored = onDisk().image_hosts;
  assert.equal(stored.active_host_id, second);
  assert.deepEqual(
    stored.hosts.map(({ id, ...rest }) => [id.length, rest]),
    [
      [36, { name: 'My endpoint', provider: 'custom', post_url: 'https://up.example/upload', bearer: 'secret-token' }],
      [
        36,
        {
          name: 'Pictures R2',
          provider: 's3',
          access_key_id: 'AKID',
          secret_access_key: 'shh',
          bucket: 'pics',
          region: 'auto',
          endpoint: 'https://r2.example',
        },
      ],
    ],
  );
  // The keys are readable only by their owner, and the other sections stay.
  assert.equal(statSync(settingsPath).mode & 0o777, 0o600);
  assert.equal(onDisk().view?.sidebar_font_size, 18);

  // Closed and opened again, the section shows what was kept.
  desktop.pressKeys('Escape');
  await waitFor('the screen to close', () => page("return document.querySelector('.settings') === null;"));
  desktop.pressKeys('ctrl+comma');
  await waitFor('the screen again', () =>
    page('return document.querySelector(\'.settings nav [data-section="image-hosts"]\') !== null;'),
  );
  await program.session.click('.settings nav [data-section="image-hosts"]');
  await waitFor('the hosts again', async () => (await hosts()).length === 2);
  assert.deepEqual(await hosts(), ['My endpoint', 'Pictures R2']);
  assert.equal(
    await page('return document.querySelector(`[data-host="${arguments[0]}"] [data-host-active]`) !== null;', second),
    true,
  );
  assert.equal(await page("return document.querySelector('[data-host-auto-on-paste]').checked;"), true);

  // Removing the active host makes the first remaining one active.
  await page('document.querySelector(`[data-host="${arguments[0]}"] [data-entry-delete]`).click();', second);
  await waitFor('one host on disk', () => onDisk().image_hosts.hosts.length === 1);
  assert.equal(onDisk().image_hosts.active_host_id, onDisk().image_hosts.hosts[0].id);

  await page("window.__KESTRANE_PAGE__.i18n.locale = 'zh-CN';");
  await waitFor('the Chinese section', async () => (await text('[data-host-add]')) === '添加图床');
  await keepScreenshot('settings-image-hosts-zh.png', program);
  await page("window.__KESTRANE_PAGE__.i18n.locale = 'en';");
  await waitFor('English again', async () => (await text('[data-host-add]')) === 'Add host');
  await program.session.click('.settings nav [data-section="editor"]');
  await waitFor('the Editor section', () => page("return document.querySelector('#settings-language') !== null;"));
});

test('the screen in Chinese, and the theme section', async () => {
  await page(`const select = document.querySelector('#settings-language');
    select.value = 'zh-CN'; select.dispatchEvent(new Event('change', { bubbles: true }));`);
  await waitFor('Chinese labels', async () => (await text('.settings nav .item.current')) === '编辑器');
  await keepScreenshot('settings-editor-chinese.png', program);
  await inOtherWindow(() =>
    waitFor('the other window in Chinese', () => page("return window.__KESTRANE_PAGE__.i18n.locale === 'zh-CN';")),
  );

  await page(`const select = document.querySelector('#settings-language');
    select.value = 'en'; select.dispatchEvent(new Event('change', { bubbles: true }));`);
  await program.session.click('.settings nav [data-section="theme"]');
  await program.session.click('[data-theme-card="dark"] .choose');
  await waitFor('the dark theme', () => page("return window.__KESTRANE_PAGE__.ui.themeId === 'dark';"));
  assert.equal(
    await page("return document.querySelector('[data-theme-card=\"dark\"]').classList.contains('current');"),
    true,
  );
  // Colours fade to the new theme; the picture is taken once they have.
  await waitFor('the faded-in colours', () =>
    page(
      "return [...document.querySelectorAll('.settings nav .item')].every((el) => getComputedStyle(el).color === 'rgb(212, 212, 212)' || el.classList.contains('current'));",
    ),
  );
  await keepScreenshot('settings-theme-dark.png', program);
  await program.session.click('[data-theme-card="system"] .choose');
});

test('Escape closes the screen, and it opens again at Editor', async () => {
  await page('document.querySelector(\'.settings nav [data-section="sync"]\').click();');
  desktop.pressKeys('Escape');
  await waitFor('the screen to close', () => page("return document.querySelector('.settings') === null;"));
  desktop.pressKeys('ctrl+comma');
  await waitFor('the screen again', () => text('.settings nav .item.current'));
  assert.equal(await text('.settings nav .item.current'), 'Editor');
  await page("document.querySelector('.settings .close').click();");
  await waitFor('the screen to close', () => page("return document.querySelector('.settings') === null;"));
});

test('the template field follows a project switch, and leaving it writes nothing into the other project', async () => {
  const [alpha, beta] = ['Alpha', 'Beta'].map((name) => {
    const dir = join(home, name);
    mkdirSync(join(dir, '.kestrane'), { recursive: true });
    writeFileSync(
      join(dir, '.kestrane', 'project.toml'),
      `[project]\nname = "${name}"\n\n[new_file]\ntemplate = "${name} {N}"\n`,
    );
    return dir;
  });
  const toml = (dir) => readFileSync(join(dir, '.kestrane', 'project.toml'), 'utf8');
  const open = (dir) =>
    program.session.executeAsync(
      'const [d, done] = arguments; window.__KESTRANE_PAGE__.openProject(d).then(() => done(true));',
      dir,
    );
  const field = () => page("return document.querySelector('#settings-template')?.value ?? null;");
  const alphaBefore = toml(alpha);
  const betaBefore = toml(beta);
  const globalBefore = onDisk().new_file?.template;

  await open(alpha);
  desktop.pressKeys('ctrl+comma');
  await waitFor("Alpha's template in the field", async () => (await field()) === 'Alpha {N}');
  await page("document.querySelector('#settings-template').focus();");
  await open(beta);
  await waitFor("Beta's template in the field", async () => (await field()) === 'Beta {N}');
  desktop.pressKeys('Tab');
  await waitFor('the field left', () => page("return document.activeElement?.id !== 'settings-template';"));

  // A change typed now is Beta's, and only Beta's.
  await typeInto('#settings-template', 'Beta-{N}');
  await waitFor("Beta's new template on disk", () => toml(beta).includes('template = "Beta-{N}"'));
  assert.equal(toml(alpha), alphaBefore);
  assert.notEqual(toml(beta), betaBefore);
  assert.equal(onDisk().new_file?.template, globalBefore);
  await page("document.querySelector('.settings .close').click();");
  await waitFor('the screen to close', () => page("return document.querySelector('.settings') === null;"));
});

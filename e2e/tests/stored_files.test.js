// Files of the program's own that cannot be read: the window tells the writer
// which one, and where a copy of it was kept, once.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Hand-edited settings with one section given as null: the whole file cannot be used.
const BROKEN_SETTINGS = '{\n  "view": null,\n  "pandoc_path": "/opt/pandoc/bin/pandoc"\n}';

let program;
let home;
let dataRoot;
before(async () => {
  home = makeHome();
  dataRoot = join(home, '.kestrane');
  mkdirSync(dataRoot, { mode: 0o700 });
  writeFileSync(join(dataRoot, 'settings.json'), BROKEN_SETTINGS);
  program = await startProgram({ home });
  await program.waitForPage();
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

const noticeTexts = () =>
  program.session.execute(
    "return [...document.querySelectorAll('.notices .notice')].map((notice) => notice.innerText);",
  );

test('a settings file that cannot be read at start is copied aside and the window says where, once', async () => {
  const copyNames = () => readdirSync(dataRoot).filter((name) => name.startsWith('settings.json.bad-'));
  const texts = await waitFor('the notice about the settings file', async () => {
    const shown = await noticeTexts();
    return shown.some((text) => text.includes('settings file')) && shown;
  });
  assert.equal(copyNames().length, 1);
  const copy = join(dataRoot, copyNames()[0]);
  assert.equal(readFileSync(copy, 'utf8'), BROKEN_SETTINGS);
  // The file itself stays as the writer left it until settings are next saved.
  assert.equal(readFileSync(join(dataRoot, 'settings.json'), 'utf8'), BROKEN_SETTINGS);

  const about = texts.filter((text) => text.includes('settings file'));
  assert.equal(about.length, 1);
  assert.ok(about[0].includes(`Your settings file ${join(dataRoot, 'settings.json')} could not be read`), about[0]);
  assert.ok(about[0].includes(`A copy of it was kept at ${copy}.`), about[0]);
  await keepScreenshot('notice-settings-unreadable.png', program);

  // Taken by this window: nothing is left for another, and later loads find nothing new.
  assert.deepEqual(await program.invoke('get_effective_settings', {}).then((r) => r.ok), true);
  assert.deepEqual(await program.invoke('take_stored_file_notices'), { ok: true, value: [] });
  assert.equal(copyNames().length, 1);
  assert.equal((await noticeTexts()).filter((text) => text.includes('settings file')).length, 1);
});

test('a project whose configuration cannot be read opens as a plain folder, and the window says why', async () => {
  const project = join(home, 'Novel');
  mkdirSync(join(project, '.kestrane'), { recursive: true });
  writeFileSync(join(project, '.kestrane', 'project.toml'), '[project]\nname = "Novel"\ntype = \n');
  writeFileSync(join(project, 'chapter.md'), '# One\n');
  await program.session.executeAsync(
    'const [d, done] = arguments; window.__KESTRANE_PAGE__.openProject(d).then(done);',
    project,
  );
  const notice = await waitFor('the notice about the configuration', async () =>
    (await noticeTexts()).find((text) => text.includes("project's configuration")),
  );
  assert.ok(
    notice.includes(
      `${join(project, '.kestrane', 'project.toml')} could not be read, so the folder was opened as a plain folder.`,
    ),
    notice,
  );
  assert.match(notice, /TOML parse error at line 3, column/);
  // The reader's first line names the error already: the notice says it once.
  assert.doesNotMatch(notice, /TOML parse error: TOML parse error/);
  assert.equal(await program.session.execute('return window.__KESTRANE_PAGE__.workspace.projectDir;'), project);
  await keepScreenshot('notice-project-config-unreadable.png', program);

  // A setting written for this folder is refused with the reason, not as a missing file.
  const write = await program.invoke('write_project_settings', { dirPath: project, view: { sort_mode: 'name-asc' } });
  assert.equal(write.ok, false);
  assert.match(
    write.value,
    /^The project's configuration .*project\.toml could not be read, so nothing was saved: TOML parse error/,
  );
});

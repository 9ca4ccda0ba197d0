import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

let program;
let home;
before(async () => {
  home = makeHome();
  program = await startProgram({ home });
  await program.waitForPage();
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('settings written by the page land in private files and come back merged with the project', async () => {
  const dataRoot = join(home, '.kestrane');
  const write = await program.invoke('write_global_settings', {
    view: { sort_mode: 'name-asc', sidebar_font_size: 30 },
    plugins: { enabled: { a: true, b: false } },
  });
  assert.deepEqual(write, { ok: true, value: null });
  assert.equal(statSync(join(dataRoot, 'settings.json')).mode & 0o777, 0o600);
  assert.equal(statSync(dataRoot).mode & 0o777, 0o700);

  const project = join(home, 'Novel');
  mkdirSync(join(project, '.kestrane'), { recursive: true });
  writeFileSync(join(project, '.kestrane', 'project.toml'), '[project]\nname = "Novel"\n');
  assert.deepEqual(
    await program.invoke('write_project_settings', { dirPath: project, plugins: { enabled: { b: true } } }),
    { ok: true, value: null },
  );
  assert.equal(
    readFileSync(join(project, '.kestrane', 'project.toml'), 'utf8'),
    '[project]\nname = "Novel"\ntype = "novel"\nversion = "0.1.0"\n\n[outline]\norder = []\n\n' +
      '[writing]\ndaily_goal = 2000\nauto_save_minutes = 5\n\n[plugins.enabled]\nb = true\n',
  );

  const effective = await program.invoke('get_effective_settings', { dirPath: project });
  assert.equal(effective.ok, true);
  assert.equal(effective.value.view.sort_mode, 'name-asc');
  assert.equal(effective.value.view.sidebar_font_size, 18);
  assert.deepEqual(effective.value.plugins.enabled, { a: true, b: true });
  assert.equal(effective.value.is_project_scoped, true);

  const detected = await program.invoke('detect_project', { dirPath: project });
  // Sections the project leaves unset are not sent.
  assert.deepEqual(Object.keys(detected.value).sort(), ['outline', 'plugins', 'project', 'writing']);
  assert.deepEqual(await program.invoke('detect_project', { dirPath: home }), { ok: true, value: null });
});

test('the page hears of recent projects whose folder is gone', async () => {
  await program.session.executeAsync(`
    const done = arguments[0];
    window.__recentUpdates = [];
    window.__KESTRANE_IPC__.listen('recent-projects-updated', (e) => window.__recentUpdates.push(e.payload)).then(() => done(true));
  `);
  const kept = join(home, 'Kept');
  const gone = join(home, 'Gone');
  mkdirSync(kept);
  mkdirSync(gone);
  assert.deepEqual(await program.invoke('add_recent_project', { path: kept, name: 'Kept' }), { ok: true, value: null });
  assert.deepEqual(await program.invoke('add_recent_project', { path: gone, name: 'Gone' }), { ok: true, value: null });
  assert.deepEqual(await program.invoke('set_project_pinned', { path: kept, pinned: true }), { ok: true, value: null });
  rmSync(gone, { recursive: true });

  const listed = await program.invoke('get_recent_projects');
  assert.deepEqual(
    listed.value.map((p) => [p.path, p.pinned]),
    [
      [kept, true],
      [gone, false],
    ],
  );
  const updates = await waitFor('the pruned list to arrive', () =>
    program.session.execute('return window.__recentUpdates.length > 0 ? window.__recentUpdates : null;'),
  );
  assert.deepEqual(
    updates[0].map((p) => p.path),
    [kept],
  );
  assert.deepEqual(
    JSON.parse(readFileSync(join(home, '.kestrane', 'recent-projects.json'), 'utf8')).map((p) => p.path),
    [kept],
  );
  assert.deepEqual(await program.invoke('set_project_pinned', { path: gone, pinned: true }), {
    ok: false,
    value: `Project not in recents: ${gone}`,
  });
});

import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { programForTests } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Folders opened one after another faster than each open answers: the window
// shows the one chosen last, its tree follows it and its watch sees what
// another program makes there; one watch is left.

const shared = programForTests();
const page = (script, ...args) => shared.program.session.execute(script, ...args);

function folders(...names) {
  const root = realpathSync(shared.home);
  return names.map((name) => {
    const dir = join(root, name);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, `${name}.md`), `# ${name}\n`);
    return dir;
  });
}

/** Opens each folder in turn without waiting for any, and waits for them all to have answered. */
const openAtOnce = (dirs) =>
  shared.program.session.executeAsync(
    `const [dirs, done] = arguments;
     Promise.all(dirs.map((dir) => window.__KESTRANE_PAGE__.openProject(dir))).then(done);`,
    dirs,
  );

/** A file made by another program in `dir` shows in the tree. */
async function treeSeesNewFile(dir, name) {
  writeFileSync(join(dir, name), 'New.\n');
  await waitFor(`${name} in the tree`, () =>
    page(
      'return document.querySelector(`.sidebar-tree [data-path="${CSS.escape(arguments[0])}"]`) !== null;',
      join(dir, name),
    ),
  );
}

test('three folders opened at once: the last one shows, listed and watched', async () => {
  const [north, south, west] = folders('north', 'south', 'west');
  assert.deepEqual(await openAtOnce([north, south, west]), ['replaced', 'replaced', 'opened']);
  assert.equal(await page('return window.__KESTRANE_PAGE__.workspace.projectDir;'), west);
  await waitFor('the tree of the last one', () =>
    page(
      'return document.querySelector(`.sidebar-tree [data-path="${CSS.escape(arguments[0])}"]`) !== null;',
      join(west, 'west.md'),
    ),
  );
  await treeSeesNewFile(west, 'made-outside.md');
  assert.equal(shared.program.programWatches(), 1);
  // Only the one that opened is a recent project.
  const recent = (await shared.program.invoke('get_recent_projects')).value.map((p) => p.path);
  assert.ok(recent.includes(west) && !recent.includes(north) && !recent.includes(south), JSON.stringify(recent));
});

test('the same folder opened twice at once opens once and is watched', async () => {
  const [east] = folders('east');
  assert.deepEqual(await openAtOnce([east, east]), ['replaced', 'opened']);
  assert.equal(await page('return window.__KESTRANE_PAGE__.workspace.projectDir;'), east);
  await treeSeesNewFile(east, 'made-outside.md');
  assert.equal(shared.program.programWatches(), 1);
  for (const dir of folders('north', 'south', 'west', 'east')) rmSync(dir, { recursive: true, force: true });
});

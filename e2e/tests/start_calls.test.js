import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// A project and its first chapter named on the command line, in a home where
// the project is a recent one already: each question of the start is asked
// once. The program logs the calls that crossed from its pages on SIGUSR1.

const home = makeHome();
const novel = join(realpathSync(home), 'novel');
mkdirSync(novel, { recursive: true });
const chapters = Array.from({ length: 3 }, (_, i) => join(novel, `chapter-${i + 1}.md`));
chapters.forEach((path, i) => writeFileSync(path, `# Chapter ${i + 1}\n\nThe keeper's log, page ${i + 1}.\n`));
mkdirSync(join(home, '.kestrane'), { recursive: true });
writeFileSync(
  join(home, '.kestrane', 'recent-projects.json'),
  JSON.stringify([{ path: novel, name: 'novel', last_opened: '1797331029', pinned: false, sort_order: null }]),
);

let program = null;
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

/** The calls by command that the program logged on its latest SIGUSR1. */
async function callsSoFar(logged) {
  const [pid] = program.programPids();
  process.kill(pid, 'SIGUSR1');
  const line = await waitFor('the bridge messages of this signal', () => {
    const lines = program.logLines().filter((l) => l.includes('bridge messages'));
    return lines.length > logged ? lines.at(-1) : null;
  });
  const counts = {};
  for (const [, name, count] of (/calls=\[(.*)\]/.exec(line)?.[1] ?? '').matchAll(/"([^"]+)=(\d+)"/g)) {
    counts[name] = Number(count);
  }
  return counts;
}

test('a project and a chapter named on the command line: each question of the start is asked once', async () => {
  program = await startProgram({ home, args: [novel, chapters[0]] });
  await program.waitForPage();
  await waitFor('the chapter in the editor', () =>
    program.session.execute(
      "return window.__KESTRANE_PAGE__.editors.editor('pane-1')?.view()?.state.doc.toString() === arguments[0];",
      "# Chapter 1\n\nThe keeper's log, page 1.\n",
    ),
  );
  // Every question below asked, and the start's last ones: the chapter's
  // recovery copies, and the plug-ins once the page is idle.
  const repeated = ['get_effective_settings', 'refresh_menu', 'plugin:window|set_title', 'read_draft_note'];
  let asked = {};
  let logged = 0;
  await waitFor('the start to have asked its last questions', async () => {
    asked = await callsSoFar(logged++);
    return (
      repeated.every((name) => asked[name] >= 1) &&
      asked.get_plugin_commands >= 1 &&
      asked.take_recovery_copies >= 4 &&
      asked.start_file_watcher >= 1
    );
  });
  assert.deepEqual(
    Object.fromEntries(repeated.map((name) => [name, asked[name]])),
    Object.fromEntries(repeated.map((name) => [name, 1])),
    JSON.stringify(asked),
  );
  // The project's copies, the loose files' in the program's own place, and
  // the chapter's in both places are four questions.
  assert.equal(asked.take_recovery_copies, 4);
  // The window's title is that of what opened.
  assert.deepEqual(await program.invoke('plugin:window|title'), { ok: true, value: 'chapter-1.md — novel — Kestrane' });
});

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statfsSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { after, before, test } from 'node:test';

import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';
import { KEY } from '../lib/webdriver.js';

// One small disk holds the writer's home (the program's data, its snapshots)
// and the project, and fills up while the writer goes on typing: the failed
// save says so, the typing stays in the editor, a snapshot and a restore on
// the full disk fail saying why and leave nothing behind, and once there is
// room the next save writes everything typed.

const home = makeHome();
let mounted = false;
try {
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=24m,mode=0700', 'kestrane-e2e', home], { stdio: 'ignore' });
  mounted = true;
} catch {
  mounted = false;
}
const novel = join(home, 'novel');
const chapter = join(novel, 'ch.md');
// The dialogs' record is kept off the small disk, which it would not fit on.
const dialogLog = join(mkdtempSync(join(tmpdir(), 'kestrane-e2e-dialogs-')), 'dialogs.jsonl');
const START = '# Storm\n\nThe wind rose.\n';
const filler = join(home, 'filler.bin');

let program;
const page = (script, ...args) => program.session.execute(script, ...args);
const editorText = () => page('return window.__KESTRANE_PAGE__.editors.editor("pane-1").view().state.doc.toString();');
const lastDialog = () =>
  existsSync(dialogLog) &&
  readFileSync(dialogLog, 'utf8')
    .trim()
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));

function fillDisk() {
  try {
    writeFileSync(filler, Buffer.alloc(Number(statfsSync(home).bavail * statfsSync(home).bsize) + 65536, 1));
  } catch (error) {
    assert.equal(error.code, 'ENOSPC');
  }
  assert.equal(statfsSync(home).bavail, 0);
}

// The program's own temporary files left anywhere on the small disk.
function leftovers(dir = home) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...leftovers(path));
    else if (entry.name.includes('kestrane-tmp')) found.push(relative(home, path));
  }
  return found;
}

before(async () => {
  if (!mounted) return;
  mkdirSync(novel, { recursive: true });
  writeFileSync(chapter, START);
  program = await startProgram({ home, env: { KESTRANE_TEST_DIALOG_LOG: dialogLog } });
  await program.waitForPage();
  await program.openProject(novel);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await program.takeFocus();
});

after(async () => {
  await program?.stop();
  if (mounted) execFileSync('umount', ['-l', home], { stdio: 'ignore' });
  rmSync(home, { recursive: true, force: true });
  rmSync(dirname(dialogLog), { recursive: true, force: true });
});

test('typing on while the disk is full: nothing typed is lost, a snapshot and a restore fail saying why, and the next save with room writes it all', async (t) => {
  if (!mounted) {
    t.skip('no small file system can be mounted here (not root)');
    return;
  }
  // A snapshot to restore later, taken while there is room.
  const snapshot = await program.invoke('create_snapshot', { projectDir: novel, name: 'Before the storm' });
  assert.equal(snapshot.ok, true, JSON.stringify(snapshot));
  const desktop = desktopOf(program);
  await program.focusEditorEnd();
  desktop.typeText('Calm.');
  desktop.pressKeys('ctrl+s');
  const saved = `${START}Calm.`;
  await waitFor('the first save', () => readFileSync(chapter, 'utf8') === saved);

  fillDisk();
  await program.focusEditorEnd();
  desktop.typeText(' Hail.');
  await waitFor('the typing', async () => (await editorText()) === `${saved} Hail.`);
  // A save without a word, as the timed one is, while the writer types on.
  const autosave = program.runAsync(
    'const p = window.__KESTRANE_PAGE__; const r = await p.tabs.saver.save(p.tabs.findByPath(arguments[0]).doc); return r.ok ? "ok" : r.error;',
    chapter,
  );
  desktop.typeText(' Thunder.');
  assert.match(await autosave, /The disk is full: ch\.md was not saved/);
  await waitFor('the typing during the save', async () => (await editorText()) === `${saved} Hail. Thunder.`);
  // The writer's own save says why it failed.
  desktop.pressKeys('ctrl+s');
  const box = await waitFor('the save failure', () => lastDialog()?.at(-1));
  assert.equal(box.title, 'Save failed');
  assert.equal(box.message, 'The disk is full: ch.md was not saved. Free some space and save again.');
  await desktop.answerDialog(() => desktop.pressKeys('Escape'));
  await program.focusEditorEnd();
  desktop.typeText(' Rain.');
  const typed = `${saved} Hail. Thunder. Rain.`;
  await waitFor('all the typing in the editor', async () => (await editorText()) === typed).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await editorText())}`);
  });
  assert.equal(readFileSync(chapter, 'utf8'), saved);
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).isDirty;', chapter), true);

  // A snapshot on the full disk: it says why, and no half snapshot is listed.
  await program.session.chords([KEY.Control, KEY.Shift, '3']);
  await waitFor('the snapshot panel', () =>
    page("return document.querySelector('[data-testid=snapshot-name]') !== null;"),
  );
  await program.session.click('[data-testid=snapshot-name]');
  await program.session.typeText('Full');
  await program.session.chords([KEY.Enter]);
  const error = await waitFor('the snapshot’s failure', () =>
    page("return document.querySelector('.snapshots .error')?.textContent.trim() ?? null;"),
  );
  assert.match(error, /ch\.md|disk is full|No space/i, error);
  const listed = await program.invoke('list_snapshots', { projectDir: novel });
  assert.deepEqual(
    listed.value.map((s) => s.name),
    ['Before the storm'],
  );
  // A restore on the full disk leaves the chapter and the typing as they are.
  const restored = await program.invoke('restore_snapshot', {
    projectDir: novel,
    snapshotId: snapshot.value.id,
  });
  assert.equal(restored.ok, false, JSON.stringify(restored));
  assert.equal(readFileSync(chapter, 'utf8'), saved);
  assert.equal(await editorText(), typed);
  assert.deepEqual(
    (await program.invoke('list_snapshots', { projectDir: novel })).value.map((s) => s.name),
    ['Before the storm'],
  );
  assert.deepEqual(leftovers(), []);

  // Room again: the next save writes everything typed.
  rmSync(filler);
  await program.focusEditorEnd();
  desktop.pressKeys('ctrl+s');
  await waitFor('the chapter on disk', () => readFileSync(chapter, 'utf8') === typed);
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).isDirty;', chapter), false);
  assert.deepEqual(leftovers(), []);
});

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { descriptorLimit, scarceLimit, setDescriptorLimit } from '../lib/descriptors.js';
import { startOnProject } from '../lib/program.js';

// A project of several hundred chapters in many folders, and the program
// short of descriptors while the writer saves, takes a snapshot and restores
// one: each either does its whole work or fails saying why, nothing typed or
// kept is lost, no half snapshot is listed and no chapter half restored.

const FOLDERS = 40;
const PER_FOLDER = 8;
const dir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-many-'));
const chapters = [];
for (let f = 0; f < FOLDERS; f++) {
  const folder = join(dir, `part-${String(f).padStart(2, '0')}`);
  mkdirSync(folder);
  for (let c = 0; c < PER_FOLDER; c++) {
    const path = join(folder, `chapter-${c}.md`);
    writeFileSync(path, `# Part ${f}, chapter ${c}\n\nFirst draft.\n`);
    chapters.push(path);
  }
}
const open = chapters[0];

let program;
let pid;
let limit;
const page = (script, ...args) => program.session.execute(script, ...args);
const scarce = (spare) => setDescriptorLimit(pid, `${scarceLimit(pid, spare)}:${limit.split(':')[1]}`);
const names = async () => (await program.invoke('list_snapshots', { projectDir: dir })).value;

before(async () => {
  program = await startOnProject(dir, { open });
  [pid] = program.programPids();
  limit = descriptorLimit(pid);
});
after(async () => {
  if (pid !== undefined) setDescriptorLimit(pid, limit);
  await program?.stop();
  rmSync(dir, { recursive: true, force: true });
});

test('short of descriptors a snapshot is taken whole or not at all, and a save writes the typing or says why', async () => {
  await page(
    `const view = window.__KESTRANE_PAGE__.editors.editor('pane-1').view();
     view.dispatch({ changes: { from: view.state.doc.length, insert: 'Unsaved words.\\n' } });`,
  );
  const typed = `# Part 0, chapter 0\n\nFirst draft.\nUnsaved words.\n`;
  const outcomes = [];
  for (const spare of [2, 4, 8, 16]) {
    scarce(spare);
    let taken;
    let saved;
    try {
      taken = await program.invoke('create_snapshot', { projectDir: dir, name: `spare ${spare}` });
      saved = await program.runAsync(
        'const p = window.__KESTRANE_PAGE__; const r = await p.tabs.saver.save(p.tabs.findByPath(arguments[0]).doc); return r.ok ? "ok" : r.error;',
        open,
      );
    } finally {
      setDescriptorLimit(pid, limit);
    }
    outcomes.push({ spare, taken: taken.ok ? taken.value.file_count : taken.value, saved });
    if (taken.ok) assert.equal(taken.value.file_count, chapters.length, JSON.stringify(outcomes));
    else assert.match(taken.value, /Too many open files/, JSON.stringify(outcomes));
    if (saved !== 'ok') assert.match(saved, /Too many open files/, JSON.stringify(outcomes));
    assert.equal(
      await page('return window.__KESTRANE_PAGE__.editors.editor("pane-1").view().state.doc.toString();'),
      typed,
    );
  }
  // Every snapshot listed is whole; none is listed damaged.
  const listed = await names();
  for (const snapshot of listed) {
    assert.equal(snapshot.damaged ?? false, false, JSON.stringify({ listed, outcomes }));
    assert.equal(snapshot.file_count, chapters.length, JSON.stringify({ listed, outcomes }));
  }
  assert.deepEqual(
    listed.map((s) => s.name).sort(),
    outcomes
      .filter((o) => typeof o.taken === 'number')
      .map((o) => `spare ${o.spare}`)
      .sort(),
    JSON.stringify(outcomes),
  );
  // With the descriptors back the save writes it all.
  const saved = await program.runAsync(
    'const p = window.__KESTRANE_PAGE__; const r = await p.tabs.saver.save(p.tabs.findByPath(arguments[0]).doc); return r.ok;',
    open,
  );
  assert.ok(saved || readFileSync(open, 'utf8') === typed);
  assert.equal(readFileSync(open, 'utf8'), typed);
});

test('short of descriptors a restore replaces every chapter or none', async () => {
  const whole = await program.invoke('create_snapshot', { projectDir: dir, name: 'whole' });
  assert.equal(whole.ok, true, JSON.stringify(whole));
  const kept = new Map(chapters.map((path) => [path, readFileSync(path, 'utf8')]));
  // Another program rewrites every chapter but the open one.
  for (const path of chapters.slice(1)) writeFileSync(path, `${kept.get(path)}Rewritten outside.\n`);
  const outcomes = [];
  for (const spare of [2, 4, 8, 16, 32]) {
    const before = new Map(chapters.map((path) => [path, readFileSync(path, 'utf8')]));
    scarce(spare);
    let restored;
    try {
      restored = await program.invoke('restore_snapshot', { projectDir: dir, snapshotId: whole.value.id });
    } finally {
      setDescriptorLimit(pid, limit);
    }
    outcomes.push({ spare, ok: restored.ok, value: restored.ok ? restored.value?.changed?.length : restored.value });
    const now = new Map(chapters.map((path) => [path, readFileSync(path, 'utf8')]));
    const replaced = chapters.filter((path) => now.get(path) !== before.get(path));
    if (restored.ok) {
      for (const path of chapters) assert.equal(now.get(path), kept.get(path), JSON.stringify(outcomes));
      break;
    }
    assert.match(restored.value, /Too many open files/, JSON.stringify(outcomes));
    assert.deepEqual(replaced, [], JSON.stringify(outcomes));
  }
  // Every snapshot listed is whole, the restores' own among them.
  for (const snapshot of await names()) assert.equal(snapshot.damaged ?? false, false, JSON.stringify(outcomes));
});

test('a project of more folders than the program may hold open at once is snapshotted and restored whole', async () => {
  // A limit well above the descriptors the program has open, and a project
  // of more folders than that leaves free.
  const open = readdirSync(`/proc/${pid}/fd`).length;
  const wide = mkdtempSync(join(tmpdir(), 'kestrane-e2e-wide-'));
  const folders = Math.max(5 * open, 400);
  for (let f = 0; f < folders; f++) {
    mkdirSync(join(wide, `part-${f}`));
    writeFileSync(join(wide, `part-${f}`, 'ch.md'), `draft ${f}\n`);
  }
  try {
    setDescriptorLimit(pid, `${folders}:${limit.split(':')[1]}`);
    let taken;
    let restored;
    try {
      taken = await program.invoke('create_snapshot', { projectDir: wide, name: 'wide' });
      assert.equal(taken.ok, true, JSON.stringify({ open, taken }));
      for (let f = 0; f < folders; f++) writeFileSync(join(wide, `part-${f}`, 'ch.md'), 'rewritten\n');
      restored = await program.invoke('restore_snapshot', { projectDir: wide, snapshotId: taken.value.id });
    } finally {
      setDescriptorLimit(pid, limit);
    }
    assert.equal(taken.value.file_count, folders);
    assert.equal(restored.ok, true, JSON.stringify({ open, restored }));
    for (let f = 0; f < folders; f++)
      assert.equal(readFileSync(join(wide, `part-${f}`, 'ch.md'), 'utf8'), `draft ${f}\n`);
  } finally {
    rmSync(wide, { recursive: true, force: true });
  }
});

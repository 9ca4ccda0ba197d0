import assert from 'node:assert/strict';
import {
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  realpathSync,
  renameSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// A project the writer opened through a link, and the link changed under the
// open window while a chapter holds unsaved typing: the link renamed away
// and back, and the link turned to another folder that holds a chapter of
// the same name. The typing stays in the editor until it can be written
// where the writer opened it, and another folder's chapter is never written
// over unasked.

const home = makeHome();
const root = realpathSync(home);
const novel = join(root, 'novel');
const other = join(root, 'other');
const shelf = join(root, 'shelf');
mkdirSync(novel, { recursive: true });
mkdirSync(other, { recursive: true });
const START = '# One\n\nThe road.\n';
const OTHER = '# One, of another book\n\nThe sea.\n';
writeFileSync(join(novel, 'one.md'), START);
writeFileSync(join(other, 'one.md'), OTHER);
symlinkSync(novel, shelf);

let program;
const page = (script, ...args) => program.session.execute(script, ...args);
const chapter = join(shelf, 'one.md');
const tab = () =>
  page(
    `const t = window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]);
     return t && { text: t.doc.text, dirty: t.isDirty };`,
    chapter,
  );
const save = () =>
  program.runAsync(
    'const p = window.__KESTRANE_PAGE__; const r = await p.tabs.saver.save(p.tabs.findByPath(arguments[0]).doc); return { ok: r.ok, conflict: !!r.conflict, error: r.ok ? null : r.error };',
    chapter,
  );
const type = (text) =>
  page(
    `const view = window.__KESTRANE_PAGE__.editors.editor('pane-1').view();
     view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });`,
    text,
  );

// The link, turned to `target` in one step (a new link renamed over it).
function pointLink(target) {
  const next = `${shelf}.next`;
  symlinkSync(target, next);
  renameSync(next, shelf);
}

before(async () => {
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProjectHere(shelf);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter', async () => (await tab())?.text === START);
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('the link renamed away while typing: the save fails and says so, the typing stays, and it is written once the link is back', async () => {
  await type('Dust.\n');
  renameSync(shelf, `${shelf}-away`);
  const failed = await save();
  assert.equal(failed.ok, false, JSON.stringify(failed));
  assert.deepEqual(await tab(), { text: `${START}Dust.\n`, dirty: true });
  await type('Wind.\n');
  assert.equal(readFileSync(join(novel, 'one.md'), 'utf8'), START);
  renameSync(`${shelf}-away`, shelf);
  assert.deepEqual(await save(), { ok: true, conflict: false, error: null });
  assert.equal(readFileSync(join(novel, 'one.md'), 'utf8'), `${START}Dust.\nWind.\n`);
  assert.deepEqual(await tab(), { text: `${START}Dust.\nWind.\n`, dirty: false });
});

test('the link turned to another book while typing: its chapter of the same name is not written over unasked', async () => {
  const saved = `${START}Dust.\nWind.\n`;
  await type('Rain.\n');
  pointLink(other);
  const result = await save();
  // The other book's chapter is as it was, or the writer is asked first.
  assert.equal(readFileSync(join(other, 'one.md'), 'utf8'), OTHER, JSON.stringify(result));
  assert.equal(result.ok, false, JSON.stringify(result));
  assert.deepEqual(await tab(), { text: `${saved}Rain.\n`, dirty: true });
  assert.equal(readFileSync(join(novel, 'one.md'), 'utf8'), saved);
  assert.deepEqual(
    readdirSync(other).filter((name) => name.includes('kestrane')),
    [],
  );
  // Back where it was: the typing goes to the writer's own chapter.
  pointLink(novel);
  await waitFor('the save', async () => (await save()).ok);
  assert.equal(readFileSync(join(novel, 'one.md'), 'utf8'), `${saved}Rain.\n`);
  assert.equal(existsSync(join(other, '.kestrane')), false);
});

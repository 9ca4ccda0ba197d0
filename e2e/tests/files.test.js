import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { programForTests } from '../lib/program.js';

const shared = programForTests();

test('the page writes a file through the bridge and reads it back with its version', async () => {
  const path = join(shared.home, 'chapter.md');
  const content = '# Один\n\nnaïve 中文\n';
  const written = await shared.program.invoke('write_file', { path, content });
  assert.equal(readFileSync(path, 'utf8'), content);
  const read = await shared.program.invoke('read_file', { path });
  assert.deepEqual(read, { ok: true, value: { text: content, encoding: 'UTF-8', version: written.value.version } });
  assert.deepEqual(written, { ok: true, value: { version: written.value.version, conflict: false } });
  assert.match(written.value.version, /^[0-9a-f]{64}$/);
  // A save that names an older version than the file's writes nothing and names the file's.
  writeFileSync(path, 'changed outside');
  const refused = await shared.program.invoke('write_file', {
    path,
    content: 'mine',
    expectedVersion: read.value.version,
  });
  assert.equal(readFileSync(path, 'utf8'), 'changed outside');
  const theirs = await shared.program.invoke('read_file', { path });
  assert.deepEqual(refused, { ok: true, value: { version: theirs.value.version, conflict: true } });
  assert.deepEqual(await shared.program.invoke('get_file_encoding', { path }), { ok: true, value: 'UTF-8' });
});

test('a legacy file keeps its encoding when the page saves it', async () => {
  const path = join(shared.home, 'old.txt');
  const original = Buffer.from('Caf\xe9 cr\xe8me, d\xe9j\xe0 vu, tr\xe8s \xe9l\xe9gant.\n', 'latin1');
  writeFileSync(path, original);
  const read = await shared.program.invoke('read_file', { path });
  assert.deepEqual(read.value.text, 'Café crème, déjà vu, très élégant.\n');
  assert.equal(read.value.encoding, 'windows-1252');
  assert.deepEqual(await shared.program.invoke('get_file_encoding', { path }), { ok: true, value: 'windows-1252' });
  const written = await shared.program.invoke('write_file', {
    path,
    content: read.value.text,
    expectedVersion: read.value.version,
  });
  assert.deepEqual(written, { ok: true, value: { version: read.value.version, conflict: false } });
  assert.deepEqual(readFileSync(path), original);
});

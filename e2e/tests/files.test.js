import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { programForTests } from '../lib/program.js';

const shared = programForTests();

test('the page writes a file through the bridge and reads it back', async () => {
  const path = join(shared.home, 'chapter.md');
  const content = '# Один\n\nnaïve 中文\n';
  assert.deepEqual(await shared.program.invoke('write_file', { path, content }), { ok: true, value: null });
  assert.equal(readFileSync(path, 'utf8'), content);
  assert.deepEqual(await shared.program.invoke('read_file', { path }), { ok: true, value: content });
  assert.deepEqual(await shared.program.invoke('get_file_encoding', { path }), { ok: true, value: 'UTF-8' });
});

test('a legacy file keeps its encoding when the page saves it', async () => {
  const path = join(shared.home, 'old.txt');
  const original = Buffer.from('Caf\xe9 cr\xe8me, d\xe9j\xe0 vu, tr\xe8s \xe9l\xe9gant.\n', 'latin1');
  writeFileSync(path, original);
  const read = await shared.program.invoke('read_file', { path });
  assert.deepEqual(read, { ok: true, value: 'Café crème, déjà vu, très élégant.\n' });
  assert.deepEqual(await shared.program.invoke('get_file_encoding', { path }), { ok: true, value: 'windows-1252' });
  assert.deepEqual(await shared.program.invoke('write_file', { path, content: read.value }), { ok: true, value: null });
  assert.deepEqual(readFileSync(path), original);
});

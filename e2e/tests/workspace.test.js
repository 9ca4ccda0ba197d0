import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { programForTests } from '../lib/program.js';

const shared = programForTests();

test('a large document is edited as a rope, saved, and found by project search', async () => {
  const project = join(shared.home, 'novel');
  mkdirSync(project);
  const path = join(project, 'book.md');
  writeFileSync(path, 'Chapter one\r\nThe ferry left at dawn.\n');

  assert.deepEqual(await shared.program.invoke('rope_open', { path }), {
    ok: true,
    value: { file_id: path, total_lines: 3, total_bytes: 37 },
  });
  assert.deepEqual(
    await shared.program.invoke('rope_apply_edit', { fileId: path, fromChar: 17, toChar: 22, insert: 'boat 😀' }),
    {
      ok: true,
      value: 3,
    },
  );
  assert.deepEqual(await shared.program.invoke('rope_get_lines', { fileId: path, startLine: 1, endLine: 9 }), {
    ok: true,
    value: { text: 'The boat 😀 left at dawn.\n', start_line: 1, end_line: 3, total_lines: 3 },
  });
  assert.deepEqual(await shared.program.invoke('rope_save', { fileId: path }), { ok: true, value: null });
  assert.equal(readFileSync(path, 'utf8'), 'Chapter one\r\nThe boat 😀 left at dawn.\n');

  const found = await shared.program.invoke('search_in_project', { dirPath: project, query: 'LEFT' });
  assert.deepEqual(found, {
    ok: true,
    value: [
      {
        file_path: path,
        file_name: 'book.md',
        line_number: 2,
        line_text: 'The boat 😀 left at dawn.',
        match_start: 12,
        match_end: 16,
      },
    ],
  });
  assert.deepEqual(await shared.program.invoke('rope_close', { fileId: path }), { ok: true, value: null });
  assert.deepEqual(await shared.program.invoke('rope_line_to_char', { fileId: path, line: 0 }), {
    ok: false,
    value: `Rope document not found: ${path}`,
  });
});

test("a chapter's draft note lives in the project's drafts folder", async () => {
  const project = join(shared.home, 'drafted');
  const chapter = join(project, 'vol1', 'ch1.md');
  const note = { projectDir: project, filePath: chapter };
  mkdirSync(join(project, 'vol1'), { recursive: true });
  assert.deepEqual(await shared.program.invoke('has_draft_note', note), { ok: true, value: false });
  assert.deepEqual(await shared.program.invoke('write_draft_note', { ...note, content: 'Remember the ferry.' }), {
    ok: true,
    value: null,
  });
  assert.equal(
    readFileSync(join(project, '.kestrane', 'drafts', 'vol1__ch1.md.draft.md'), 'utf8'),
    'Remember the ferry.',
  );
  assert.deepEqual(await shared.program.invoke('read_draft_note', note), { ok: true, value: 'Remember the ferry.' });
  assert.deepEqual(await shared.program.invoke('delete_draft_note', note), { ok: true, value: null });
  assert.deepEqual(await shared.program.invoke('read_draft_note', note), { ok: true, value: null });
});

// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { fileWorkspace } from '../testing/fileWorkspace';
import { TreeNameFields } from './treeNameFields.svelte';

beforeEach(() => void vi.spyOn(console, 'error').mockImplementation(() => undefined));

// The tree's name fields over the real tree, tabs and file operations, files in memory.
async function naming(propose: (folder: string) => Promise<string> = async () => 'Chapter 3.md') {
  const w = await fileWorkspace({ '/p/a.md': 'a', '/p/notes/b.md': 'b' });
  const fields = new TreeNameFields({ tree: w.tree, operations: w.ops, proposeNewFileName: propose });
  return { ...w, fields };
}

describe("the tree's name fields", () => {
  it('names a new file as the naming proposes, selecting its stem; the file is made, opened and focused', async () => {
    const { fields, backend, tabs } = await naming();
    expect(await fields.startCreate('file')).toEqual([0, 'Chapter 3'.length]);
    expect(fields.creating).toEqual({ kind: 'file', value: 'Chapter 3.md' });
    fields.creating!.value = 'Opening.md';
    expect(await fields.commitCreate()).toBe('/p/Opening.md');
    expect(fields.creating).toBeNull();
    expect(backend.entries.get('/p/Opening.md')).toBe('');
    expect(tabs.activeTab?.filePath).toBe('/p/Opening.md');
  });

  it('falls back to the plain names, and a folder is named whole', async () => {
    const { fields } = await naming(async () => {
      throw new Error('no template');
    });
    await fields.startCreate('file');
    expect(fields.creating?.value).toBe('untitled.md');
    expect(await fields.startCreate('folder')).toEqual([0, 'new-folder'.length]);
    fields.cancelCreate();
    expect(await fields.commitCreate()).toBeNull();
  });

  it('renames as typed and focuses the renamed row; a failed or cancelled rename focuses the row as it was', async () => {
    const { fields, backend } = await naming();
    const row = { path: '/p/a.md', name: 'a.md', is_dir: false };
    expect(fields.startRename(row)).toEqual([0, 1]);
    fields.renaming!.value = 'Prologue.md';
    expect(await fields.commitRename()).toBe('/p/Prologue.md');
    expect(backend.entries.get('/p/Prologue.md')).toBe('a');

    fields.startRename({ path: '/p/notes/b.md', name: 'b.md', is_dir: false });
    fields.renaming!.value = 'bad/name.md';
    expect(await fields.commitRename()).toBe('/p/notes/b.md');
    fields.startRename({ path: '/p/notes', name: 'notes', is_dir: true });
    expect(fields.cancelRename()).toBe('/p/notes');
    expect(fields.renaming).toBeNull();
  });

  it("makes an entry inside a closed folder from the tree's menu: the folder opens and lists it", async () => {
    const { fields, tree } = await naming();
    expect(await fields.createIn('/p/notes', 'file')).toBe('/p/notes/Chapter 3.md');
    expect(tree.rows.map((row) => row.node.path)).toContain('/p/notes/Chapter 3.md');
    expect(await fields.createIn('/p/notes', 'folder')).toBe('/p/notes/new-folder');
  });
});

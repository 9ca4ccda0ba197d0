// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { fileWorkspace } from '../testing/fileWorkspace';
import { TREE_PATH_TYPE, TreeDrag } from './treeDrag.svelte';

beforeEach(() => void vi.spyOn(console, 'error').mockImplementation(() => undefined));

// The tree's drag and drop over the real tree and file operations, files in memory.
async function dragging() {
  const w = await fileWorkspace({
    '/p/a.md': 'a',
    '/p/photo.bin': '\0',
    '/p/notes/b.md': 'b',
    '/p/notes/inner/c.md': 'c',
  });
  await w.tree.expandFolder('/p/notes');
  const panes: boolean[] = [];
  const drag = new TreeDrag({
    tree: w.tree,
    operations: w.ops,
    opensInTab: (name) => name.endsWith('.md'),
    fileDragActive: (active) => void panes.push(active),
  });
  const entry = (path: string) => w.tree.findNode(path)!;
  const lit = () => w.tree.rows.filter((row) => row.dragOver).map((row) => row.node.path);
  return { ...w, drag, entry, lit, panes };
}

describe('dragging in the tree', () => {
  it.each([
    ['a file onto a folder moves it there', '/p/a.md', '/p/notes', 'move', '/p/notes/a.md'],
    ['a folder onto its own subfolder is refused', '/p/notes', '/p/notes/inner', 'none', null],
    ['a folder onto itself is refused', '/p/notes', '/p/notes', 'none', null],
    ['a file onto the folder it is in lights it but moves nothing', '/p/notes/b.md', '/p/notes', 'move', null],
  ])('%s', async (_case, source, folder, effect, movedTo) => {
    const { drag, entry, lit, backend } = await dragging();
    expect(drag.start(entry(source))).toEqual({ [TREE_PATH_TYPE]: source, 'text/plain': source });
    expect(drag.overFolder(entry(folder))).toBe(effect);
    expect(lit()).toEqual(effect === 'move' ? [folder] : []);
    drag.dropOnFolder(folder);
    await vi.waitFor(() => expect(backend.count('moveItem')).toBe(movedTo ? 1 : 0));
    if (movedTo) await vi.waitFor(() => expect(backend.entries.has(movedTo)).toBe(true));
    expect([drag.dragged, lit()]).toEqual([null, []]);
  });

  it("moves a row onto the list's empty space into the project's folder, unless it is there already", async () => {
    const { drag, entry, backend } = await dragging();
    drag.start(entry('/p/a.md'));
    expect([drag.overList(), drag.rootDrop]).toEqual(['none', false]);
    drag.end();
    drag.start(entry('/p/notes/b.md'));
    expect([drag.overList(), drag.rootDrop]).toEqual(['move', true]);
    drag.dropOnList();
    await vi.waitFor(() => expect(backend.entries.get('/p/b.md')).toBe('b'));
    expect(drag.rootDrop).toBe(false);
  });

  it('drags only files a tab can hold, and shows the panes as targets while a file is on its way', async () => {
    const { drag, entry, panes } = await dragging();
    expect(drag.start(entry('/p/photo.bin'))).toBeNull();
    expect(drag.dragged).toBeNull();
    drag.start(entry('/p/notes'));
    drag.end();
    drag.start(entry('/p/a.md'));
    drag.end();
    expect(panes).toEqual([false, true, false]);
  });
});

// @vitest-environment node
// The layout's view of what is open holds nothing of its own: it reads the
// project store, the tabs store and the tree, and a pane pressed in the
// layout becomes the tabs store's active pane.
import { describe, expect, it, vi } from 'vitest';

import type { FileEntry, Result } from '../../lib/ipc/bindings';
import { FileTreeStore } from '../project/fileTree.svelte';
import { ProjectStore } from '../project/projectStore.svelte';
import { MemoryBackend, diskFile } from '../testing/memoryBackend';
import { quietTabs } from '../testing/quietTabs';
import { DEFAULT_VIEW } from '../project/treeViewSettings.svelte';
import { WorkspaceView } from './workspace.svelte';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });

function setup() {
  const backend = new MemoryBackend({ '/books/rain/a.md': 'Some text.', '/books/rain/b.md': '' });
  const tree = new FileTreeStore(backend, {
    view: DEFAULT_VIEW,
    load: async () => undefined,
    writeView: async () => undefined,
  });
  const listDirectory = vi.fn(async (): Promise<Result<FileEntry[], string>> => ok([]));
  const project = new ProjectStore({
    backend: { listDirectory },
    tree,
    loadSettings: async () => {},
    settingsDir: () => null,
    showHiddenFiles: () => false,
  });
  const tabs = quietTabs(backend);
  const workspace = new WorkspaceView({ project, tabs, tree });
  return { tree, project, tabs, workspace };
}

describe('the workspace view', () => {
  it('shows the open project, and nothing once it closes', () => {
    const { project, workspace } = setup();
    expect([workspace.isOpen, workspace.projectName]).toEqual([false, '']);
    project.setProject('/books/rain', { project: { name: 'Rain' }, writing: { daily_goal: 800 } } as never, null);
    expect([workspace.projectDir, workspace.projectName, workspace.dailyGoal, workspace.isOpen]).toEqual([
      '/books/rain',
      'Rain',
      800,
      true,
    ]);
    project.close();
    expect([workspace.projectDir, workspace.projectName, workspace.dailyGoal, workspace.isOpen]).toEqual([
      null,
      '',
      undefined,
      false,
    ]);
    project.enterSingleFileMode();
    expect([workspace.singleFileMode, workspace.isOpen]).toEqual([true, true]);
  });

  it('shows the panes and their active tabs as the tabs store has them, and a pane pressed becomes its active pane', () => {
    const { tabs, workspace } = setup();
    const a = tabs.openTab('/books/rain/a.md', diskFile('Some text.'));
    tabs.toggleSplit();
    const b = tabs.openTabInPane('pane-2', '/books/rain/b.md', diskFile(''))!;
    tabs.markDirty(b.id);
    expect(workspace.panes).toEqual([
      { id: 'pane-1', activeTab: { id: a.id, filePath: '/books/rain/a.md', fileName: 'a.md', isDirty: false } },
      { id: 'pane-2', activeTab: { id: b.id, filePath: '/books/rain/b.md', fileName: 'b.md', isDirty: true } },
    ]);
    expect([workspace.splitActive, workspace.activePaneId]).toEqual([true, 'pane-1']);
    workspace.setActivePane('pane-2');
    expect([tabs.activePaneId, workspace.activeTab?.id]).toEqual(['pane-2', b.id]);
    tabs.toggleSplit();
    expect([workspace.splitActive, workspace.activePaneId, workspace.panes.length]).toEqual([false, 'pane-1', 1]);
  });

  it('knows the size of a listed file of the tree', async () => {
    const { tree, workspace } = setup();
    await tree.open('/books/rain');
    expect([workspace.fileSize('/books/rain/a.md'), workspace.fileSize('/books/rain/gone.md')]).toEqual([
      10,
      undefined,
    ]);
  });
});

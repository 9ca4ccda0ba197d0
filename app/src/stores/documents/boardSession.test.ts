// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { TabsStore } from './tabs.svelte';
import { MemoryBackend, diskFile, versionOf } from '../testing/memoryBackend';
import { BoardSession, SAVE_DELAY_MS, type ParsedBoard } from './boardSession.svelte';

const PATH = '/p/plan.kanban';

// A board that is its text, unless the text says it is broken.
const parse = (text: string): ParsedBoard<string> => ({
  board: text,
  unreadable: text.startsWith('{broken') ? 'bad' : null,
});

function setup(initial = '[]', answers: ('save' | 'discard' | 'cancel')[] = []) {
  const backend = new MemoryBackend({ [PATH]: initial });
  let next = 0;
  const tabs = new TabsStore({
    backend,
    ask: async () => answers.shift() ?? 'cancel',
    saveDialog: async () => null,
    newId: () => `t${++next}`,
  });
  const tab = tabs.openTab(PATH, diskFile(initial));
  const env = {
    tabs,
    setTimer: (callback: () => void, ms: number) => setTimeout(callback, ms),
    clearTimer: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  const session = new BoardSession(env, tab.id, parse);
  return { backend, tabs, tab: tabs.find(tab.id)!, session };
}

const disk = (backend: MemoryBackend) => backend.entries.get(PATH);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('saving a board', () => {
  it('puts each change into the tab at once and writes the last one after the delay', async () => {
    const { backend, tab, session } = setup();
    session.changed('[1]');
    session.changed('[1,2]');
    expect(tab).toMatchObject({ content: '[1,2]', isDirty: true });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    expect(disk(backend)).toBe('[]');
    await vi.advanceTimersByTimeAsync(1);
    expect(disk(backend)).toBe('[1,2]');
    expect(backend.calls.filter(([name]) => name !== 'registerOpenFile').map(([name]) => name)).toEqual(['writeFile']);
    expect(tab.isDirty).toBe(false);
    // The same board again is no change.
    session.changed('[1,2]');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(tab.isDirty).toBe(false);
    expect(backend.count('writeFile')).toBe(1);
  });

  it('keeps the tab unsaved when a change arrives during the write, and when the write fails', async () => {
    const { backend, tab, session } = setup();
    backend.duringWrite = () => session.changed('[newer]');
    session.changed('[older]');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(disk(backend)).toBe('[older]');
    expect(tab).toMatchObject({ content: '[newer]', isDirty: true });
    backend.duringWrite = null;
    backend.failWrites.add(PATH);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(disk(backend)).toBe('[older]');
    expect(tab.isDirty).toBe(true);
  });

  it('saves through the save service: over the version it was read at, never over a file changed on disk since', async () => {
    const { backend, tabs, tab, session } = setup();
    const saved: string[] = [];
    const conflicts: string[] = [];
    tabs.saver.onSaved((_doc, result) => void saved.push(result.text));
    tabs.saver.onConflict((path) => void conflicts.push(path));
    const write = vi.spyOn(backend, 'writeFile');
    session.changed('[1]');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(write).toHaveBeenLastCalledWith(PATH, '[1]', versionOf('[]'));
    expect(saved).toEqual(['[1]']);

    backend.put(PATH, '[changed by another program]');
    session.changed('[1,2]');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(disk(backend)).toBe('[changed by another program]');
    expect(tab).toMatchObject({ content: '[1,2]', isDirty: true });
    expect(conflicts).toEqual([PATH]);
  });

  it('writes a pending change when the board goes away while its tab stays open', async () => {
    const { backend, tab, session } = setup();
    session.changed('[1]');
    await session.dispose();
    expect(disk(backend)).toBe('[1]');
    expect(tab.isDirty).toBe(false);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(backend.count('writeFile')).toBe(1);
  });

  it('writes nothing for a tab closed without saving, and the board as shown when saved on close', async () => {
    const discarded = setup('[]', ['discard']);
    discarded.session.changed('[1]');
    expect(await discarded.tabs.closeTab(discarded.tab.id)).toBe(true);
    await discarded.session.dispose();
    expect(disk(discarded.backend)).toBe('[]');

    const saved = setup('[]', ['save']);
    saved.session.changed('[2]');
    expect(await saved.tabs.closeTab(saved.tab.id)).toBe(true);
    await saved.session.dispose();
    expect(disk(saved.backend)).toBe('[2]');
    expect(saved.backend.count('writeFile')).toBe(1);
  });

  it('takes the text reloaded from disk and drops the pending write', async () => {
    const { backend, tabs, tab, session } = setup();
    session.changed('[mine]');
    tabs.reloadContent(tab.id, diskFile('[theirs]'));
    backend.put(PATH, '[theirs]');
    session.followTab();
    expect(session.board).toBe('[theirs]');
    expect(session.generation).toBe(1);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(disk(backend)).toBe('[theirs]');
    // An unchanged version reads nothing again.
    session.followTab();
    expect(session.generation).toBe(1);
  });

  it('never writes a board it could not read', async () => {
    const { backend, tab, session } = setup('{broken');
    expect(session.readOnly).toBe(true);
    session.changed('[]');
    await session.dispose();
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(disk(backend)).toBe('{broken');
    expect(tab.isDirty).toBe(false);
    expect(backend.count('writeFile')).toBe(0);
  });
});

describe('the same board in both panes', () => {
  it('does not put the other pane’s older text back when one pane saves', async () => {
    const { backend, tabs, tab, session } = setup();
    tabs.toggleSplit();
    const other = tabs.openTabInPane('pane-2', PATH, diskFile('[]'))!;
    const env = {
      tabs,
      setTimer: setTimeout,
      clearTimer: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    };
    const otherSession = new BoardSession(env, other.id, parse);
    session.changed('[from pane 1]');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(disk(backend)).toBe('[from pane 1]');
    expect(tabs.findAllByPath(PATH).map((each) => [each.content, each.isDirty])).toEqual([
      ['[from pane 1]', false],
      ['[from pane 1]', false],
    ]);
    expect(tab.id).not.toBe(other.id);
    await otherSession.dispose();
  });

  it('shows one pane’s change in the other, whose next change builds on it', async () => {
    const { backend, tabs, session } = setup();
    tabs.toggleSplit();
    const other = tabs.openTabInPane('pane-2', PATH, diskFile('[]'))!;
    const env = {
      tabs,
      setTimer: setTimeout,
      clearTimer: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    };
    const otherSession = new BoardSession(env, other.id, parse);
    session.changed('[from pane 1]');
    otherSession.followTab();
    expect(otherSession.board).toBe('[from pane 1]');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    // The first pane's own write does not make it read its own text again.
    const generation = session.generation;
    session.followTab();
    expect(session.generation).toBe(generation);
    otherSession.changed('[from pane 1, then pane 2]');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(disk(backend)).toBe('[from pane 1, then pane 2]');
    await otherSession.dispose();
  });
});

// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Result, SearchMatch } from '../../lib/ipc/bindings';
import { ProjectSearch, showFileInTabs, type ProjectSearchEnvironment } from './projectSearch.svelte';
import { MemoryBackend, diskFile } from '../testing/memoryBackend';
import { quietTabs } from '../testing/quietTabs';

const match = (file_path: string, line_number: number): SearchMatch => ({
  file_path,
  file_name: file_path.split('/').pop()!,
  line_number,
  line_text: 'text',
  match_start: 0,
  match_end: 4,
});

interface Pending {
  query: string;
  resolve(answer: Result<SearchMatch[], string>): void;
}

function makeSearch(dir: string | null = '/p', opened = true) {
  const pending: Pending[] = [];
  const events: string[] = [];
  const env: ProjectSearchEnvironment = {
    search: (dirPath, query) =>
      new Promise((resolve) => {
        expect(dirPath).toBe('/p');
        pending.push({ query, resolve });
      }),
    projectDir: () => dir,
    showFile: async (path) => {
      events.push(`show ${path}`);
      return opened;
    },
    gotoLine: (line, span) => events.push(`goto ${line} ${span.start}-${span.end}`),
    openFailed: (path) => events.push(`failed ${path}`),
    timers: { set: (cb, ms) => setTimeout(cb, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) },
  };
  return { search: new ProjectSearch(env), pending, events };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('searching as the writer types', () => {
  it('sends one trimmed search 300 ms after the last key', async () => {
    const { search, pending } = makeSearch();
    for (const q of ['d', 'dr', 'dra', '  drag ']) {
      search.setQuery(q);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(pending).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(200);
    expect(pending.map((p) => p.query)).toEqual(['drag']);
    expect(search.searching).toBe(true);
    pending[0].resolve({ status: 'ok', data: [match('/p/a.md', 2)] });
    await vi.advanceTimersByTimeAsync(0);
    expect(search.searching).toBe(false);
    expect(search.results).toHaveLength(1);
  });

  it('empties the list at once for a blank query, without a search', async () => {
    const { search, pending } = makeSearch();
    search.setQuery('word');
    await vi.advanceTimersByTimeAsync(300);
    pending[0].resolve({ status: 'ok', data: [match('/p/a.md', 1)] });
    await vi.advanceTimersByTimeAsync(0);
    search.setQuery('   ');
    expect(search.results).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(pending).toHaveLength(1);
  });

  it('keeps the error of a search that could not finish, with no rows, until the next query', async () => {
    const { search, pending } = makeSearch();
    search.setQuery('harbour');
    await vi.advanceTimersByTimeAsync(300);
    pending[0].resolve({ status: 'error', error: 'IO error: Too many open files (os error 24)' });
    await vi.advanceTimersByTimeAsync(0);
    expect(search.results).toEqual([]);
    expect(search.error).toBe('IO error: Too many open files (os error 24)');
    expect(search.searching).toBe(false);
    search.setQuery('harbours');
    expect(search.error).toBeNull();
    await vi.advanceTimersByTimeAsync(300);
    pending[1].resolve({ status: 'ok', data: [match('/p/a.md', 1)] });
    await vi.advanceTimersByTimeAsync(0);
    expect(search.error).toBeNull();
    expect(search.results).toHaveLength(1);
  });

  it('never lets a slow answer to an older query replace the newer one', async () => {
    const { search, pending } = makeSearch();
    search.setQuery('old');
    await vi.advanceTimersByTimeAsync(300);
    search.setQuery('new');
    await vi.advanceTimersByTimeAsync(300);
    pending[1].resolve({ status: 'ok', data: [match('/p/new.md', 1)] });
    await vi.advanceTimersByTimeAsync(0);
    pending[0].resolve({ status: 'ok', data: [match('/p/old.md', 1), match('/p/old.md', 2)] });
    await vi.advanceTimersByTimeAsync(0);
    expect(search.results.map((r) => r.file_path)).toEqual(['/p/new.md']);
    expect(search.searching).toBe(false);
  });

  it('ignores an answer that arrives after the field was cleared or the panel closed', async () => {
    const { search, pending } = makeSearch();
    search.setQuery('word');
    await vi.advanceTimersByTimeAsync(300);
    search.setQuery('');
    pending[0].resolve({ status: 'ok', data: [match('/p/a.md', 1)] });
    await vi.advanceTimersByTimeAsync(0);
    expect(search.results).toEqual([]);
    expect(search.searching).toBe(false);
  });

  it('gives no rows for a failed search or without a project folder', async () => {
    const { search, pending } = makeSearch();
    search.setQuery('word');
    await vi.advanceTimersByTimeAsync(300);
    pending[0].resolve({ status: 'error', error: 'Directory does not exist' });
    await vi.advanceTimersByTimeAsync(0);
    expect(search.results).toEqual([]);
    expect(search.searching).toBe(false);

    const none = makeSearch(null);
    none.search.setQuery('word');
    await vi.advanceTimersByTimeAsync(300);
    expect(none.pending).toHaveLength(0);
    expect(none.search.results).toEqual([]);
  });
});

describe('opening a match', () => {
  it('closes the panel at once and selects the match on its line 100 ms after the file shows', async () => {
    const { search, events } = makeSearch();
    search.open();
    search.setQuery('x');
    const opening = search.openMatch({ file_path: '/p/a.md', line_number: 12, match_start: 4, match_end: 9 });
    expect(search.isOpen).toBe(false);
    expect(search.query).toBe('');
    await opening;
    await vi.advanceTimersByTimeAsync(99);
    expect(events).toEqual(['show /p/a.md']);
    await vi.advanceTimersByTimeAsync(1);
    expect(events).toEqual(['show /p/a.md', 'goto 12 4-9']);
  });

  it('says so and jumps nowhere when the file cannot be read', async () => {
    const { search, events } = makeSearch('/p', false);
    search.open();
    await search.openMatch({ file_path: '/p/gone.md', line_number: 3, match_start: 0, match_end: 1 });
    await vi.advanceTimersByTimeAsync(500);
    expect(search.isOpen).toBe(false);
    expect(events).toEqual(['show /p/gone.md', 'failed /p/gone.md']);
  });
});

describe('showFileInTabs', () => {
  function tabsWith(files: Record<string, string>) {
    const backend = new MemoryBackend(files);
    return { tabs: quietTabs(backend), backend };
  }

  it('activates an open tab of the file, wherever it is, without reading it again', async () => {
    const { tabs, backend } = tabsWith({ '/p/a.md': 'a', '/p/b.md': 'b' });
    tabs.openTab('/p/a.md', diskFile('a'));
    tabs.openTab('/p/b.md', diskFile('b'));
    expect(await showFileInTabs(tabs, backend, '/p/a.md')).toBe(true);
    expect(tabs.activeTab?.filePath).toBe('/p/a.md');
    expect(backend.count('readFile')).toBe(0);
  });

  it('reads a file that is not open as one the watcher follows, and opens nothing for one that is gone', async () => {
    const { tabs, backend } = tabsWith({ '/p/a.md': 'alpha' });
    expect(await showFileInTabs(tabs, backend, '/p/a.md')).toBe(true);
    expect(tabs.activeTab?.content).toBe('alpha');
    expect(backend.calls).toEqual([['readFile', '/p/a.md', 'open']]);
    expect(await showFileInTabs(tabs, backend, '/p/gone.md')).toBe(false);
    expect(tabs.allTabs).toHaveLength(1);
  });
});

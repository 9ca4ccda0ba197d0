import { describe, expect, it } from 'vitest';

import type { FileEntry, PandocStatus, Result } from '../ipc/bindings';
import { collectManuscripts, ExportDialog, resourcePath, splitArguments, type ExportBackend } from './exportDialog.svelte';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const fail = (error: string): Result<never, string> => ({ status: 'error', error });

const file = (path: string, is_dir = false): FileEntry => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  is_dir,
  size: 1,
  mtime: null,
  ctime: null,
}) as unknown as FileEntry;

/** A project folder as listings by path. */
const BOOK: Record<string, FileEntry[]> = {
  '/book': [
    file('/book/10 Ending.md'),
    file('/book/2 Middle.md'),
    file('/book/notes.txt'),
    file('/book/.kestrane', true),
    file('/book/.hidden.md'),
    file('/book/Part One', true),
    file('/book/1 Start.MARKDOWN'),
    { ...file('/book/2 Middle (outside 2026-12-13 22-47-48).md'), is_copy: true },
  ],
  '/book/Part One': [file('/book/Part One/b.md'), file('/book/Part One/a.md')],
  '/book/.kestrane': [file('/book/.kestrane/x.md')],
};

const available: PandocStatus = { available: true, version: 'pandoc 2.17.1.1', resolved_path: 'pandoc' };

function backend(overrides: Partial<ExportBackend> = {}) {
  const calls: string[] = [];
  const api: ExportBackend = {
    checkPandoc: async () => ok(available),
    listDirectory: async (path) => (path in BOOK ? ok(BOOK[path]) : fail(`No such folder: ${path}`)),
    async exportProject(files, output, format, extra) {
      calls.push(JSON.stringify({ files, output, format, extra }));
      return ok(`Export complete: ${output}`);
    },
    async revealInFileManager(path) {
      calls.push(`reveal ${path}`);
      return ok(null);
    },
    chooseFolder: async () => '/exports',
    ...overrides,
  };
  return { api, calls };
}

describe('collectManuscripts', () => {
  it('takes the Markdown files in the tree order, hidden ones and kept copies left out', async () => {
    const { api } = backend();
    // The tree lists folders before files.
    expect(await collectManuscripts(api.listDirectory, '/book', 'numeric-asc')).toEqual([
      '/book/Part One/a.md',
      '/book/Part One/b.md',
      '/book/1 Start.MARKDOWN',
      '/book/2 Middle.md',
      '/book/10 Ending.md',
    ]);
  });
});

describe('resourcePath', () => {
  it('names each manuscript folder once, in order, leaving out those that hold a colon', () => {
    expect(resourcePath(['/b/2/x.md', '/b/y.md', '/b/2/z.md', '/b/a:b/c.md', '/top.md'])).toBe('--resource-path=/b/2:/b:/');
  });
});

describe('splitArguments', () => {
  it.each([
    ['', []],
    ['  --toc   -N ', ['--toc', '-N']],
    ['--metadata="title:My Book" -V \'mainfont=Noto Serif\'', ['--metadata=title:My Book', '-V', 'mainfont=Noto Serif']],
    ['--css=""', ['--css=']],
    ['--metadata="title:open', null],
  ])('%j', (text, expected) => {
    expect(splitArguments(text)).toEqual(expected);
  });
});

describe('ExportDialog', () => {
  it('exports the manuscripts into the chosen folder under the format, then reveals the file', async () => {
    const { api, calls } = backend();
    const dialog = new ExportDialog(api, '/book', 'My/Book', () => 'numeric-asc');
    expect(dialog.canExport).toBe(false); // Pandoc not looked for yet
    await dialog.checkPandoc();
    expect(dialog.outputPath).toBe('/book/My Book.html');
    await dialog.chooseFolder();
    dialog.format = 'epub';
    dialog.extra = '--toc --metadata="title:My Book"';
    const running = dialog.run();
    expect(dialog.phase).toBe('running');
    expect(dialog.canExport).toBe(false);
    await running;
    expect(dialog.phase).toBe('done');
    expect(dialog.written).toBe('/exports/My Book.epub');
    expect(JSON.parse(calls[0])).toEqual({
      files: ['/book/Part One/a.md', '/book/Part One/b.md', '/book/1 Start.MARKDOWN', '/book/2 Middle.md', '/book/10 Ending.md'],
      output: '/exports/My Book.epub',
      format: 'epub',
      extra: ['--resource-path=/book/Part One:/book', '--toc', '--metadata=title:My Book'],
    });
    expect(await dialog.reveal()).toBeNull();
    expect(calls[1]).toBe('reveal /exports/My Book.epub');
    dialog.again();
    expect(dialog.phase).toBe('editing');
  });

  it('shows the back end\'s reason and lets the writer try again', async () => {
    let answer: Result<string, string> = fail('Invalid input: Forbidden argument in extra_args: -o');
    const { api } = backend({ exportProject: async () => answer });
    const dialog = new ExportDialog(api, '/book', 'Book', () => 'name-asc');
    await dialog.checkPandoc();
    await dialog.run();
    expect(dialog.phase).toBe('failed');
    expect(dialog.problem).toEqual({ text: 'Invalid input: Forbidden argument in extra_args: -o' });
    answer = ok('Export complete: /book/Book.html');
    await dialog.run();
    expect(dialog.phase).toBe('done');
    expect(dialog.problem).toBeNull();
  });

  it.each([
    ['an open quote', { extra: '--metadata="x' }, {}, { key: 'export.openQuote' }],
    ['a project without manuscripts', {}, { listDirectory: async () => ok([file('/book/a.txt')]) }, { key: 'export.noManuscripts' }],
    ['a folder that cannot be listed', {}, { listDirectory: async () => fail('Permission denied') }, { text: 'Permission denied' }],
  ] as const)('does not run Pandoc for %s', async (_case, fields, overrides, problem) => {
    const { api, calls } = backend(overrides as Partial<ExportBackend>);
    const dialog = new ExportDialog(api, '/book', 'Book', () => 'numeric-asc');
    Object.assign(dialog, fields);
    await dialog.checkPandoc();
    await dialog.run();
    expect(dialog.phase).toBe('failed');
    expect(dialog.problem).toEqual(problem);
    expect(calls).toEqual([]);
  });

  it('offers no export while Pandoc is missing', async () => {
    const { api, calls } = backend({ checkPandoc: async () => ok({ available: false, version: null }) });
    const dialog = new ExportDialog(api, '/book', 'Book', () => 'numeric-asc');
    await dialog.checkPandoc();
    expect(dialog.pandoc?.available).toBe(false);
    expect(dialog.canExport).toBe(false);
    await dialog.run();
    expect(calls).toEqual([]);
  });
});

// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';

import type { FileEntry, PandocStatus, Result } from '../ipc/bindings';
import {
  collectManuscripts,
  ExportDialog,
  ExportChoices,
  EXPORT_CHOICES_KEY,
  inOutlineOrder,
  setsTitle,
  saveOpenFiles,
  splitArguments,
  type ExportBackend,
} from './exportDialog.svelte';
import { TabsStore } from '../../stores/documents/tabs.svelte';
import { MemoryBackend, diskFile } from '../../stores/testing/memoryBackend';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const err = <T>(error: string): Result<T, string> => ({ status: 'error', error });
const fail = (error: string): Result<never, string> => ({ status: 'error', error });

const file = (path: string, is_dir = false): FileEntry =>
  ({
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
    async cancelExport() {
      calls.push('cancel');
      return ok(null);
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

describe('inOutlineOrder', () => {
  const tree = ['/书/第一卷/第一章.md', '/书/第一卷/第二章.md', '/书/世界观.md', '/书/人物设定.md', '/书/大纲.md'];
  it.each([
    ['no outline: the tree order', [], tree],
    [
      'the outline first, in its order, then the rest as the tree has them',
      ['大纲.md', './人物设定.md', '世界观.md'],
      ['/书/大纲.md', '/书/人物设定.md', '/书/世界观.md', '/书/第一卷/第一章.md', '/书/第一卷/第二章.md'],
    ],
    [
      'entries in sub-folders, with stray slashes, unknown files and repeats passed over',
      ['第一卷//第二章.md', 'gone.md', '第一卷/第二章.md', '大纲.md'],
      ['/书/第一卷/第二章.md', '/书/大纲.md', '/书/第一卷/第一章.md', '/书/世界观.md', '/书/人物设定.md'],
    ],
  ])('%s', (_case, outline, expected) => {
    expect(inOutlineOrder(tree, '/书/', outline)).toEqual(expected);
  });
});

describe('ExportChoices', () => {
  it('keeps one choice per project; bad or missing storage gives none', () => {
    const stored = new Map<string, string>();
    const storage = {
      getItem: (k: string) => stored.get(k) ?? null,
      setItem: (k: string, v: string) => void stored.set(k, v),
    };
    const choices = new ExportChoices(() => storage);
    choices.remember('/书', { folder: '/导出', leftOut: ['大纲.md'] });
    choices.remember('/other', { folder: '/tmp', leftOut: [] });
    choices.remember('/书', { folder: '/导出/新', leftOut: [] });
    expect([choices.of('/书'), choices.of('/other')?.folder, choices.of('/none')]).toEqual([
      { folder: '/导出/新', leftOut: [] },
      '/tmp',
      null,
    ]);
    stored.set(EXPORT_CHOICES_KEY, '{"/书": {"leftOut": ["x"]}, "/other": {"folder": "/o", "leftOut": [1, "a.md"]}}');
    expect([choices.of('/书'), choices.of('/other')]).toEqual([null, { folder: '/o', leftOut: ['a.md'] }]);
    stored.set(EXPORT_CHOICES_KEY, '[1]');
    expect(choices.of('/other')).toBeNull();
    const broken = new ExportChoices(() => {
      throw new Error('no storage');
    });
    broken.remember('/书', { folder: '/x', leftOut: [] });
    expect(broken.of('/书')).toBeNull();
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
      files: [
        '/book/Part One/a.md',
        '/book/Part One/b.md',
        '/book/1 Start.MARKDOWN',
        '/book/2 Middle.md',
        '/book/10 Ending.md',
      ],
      output: '/exports/My Book.epub',
      format: 'epub',
      // The writer's own title option decides alone.
      extra: ['--toc', '--metadata=title:My Book'],
    });
    expect(await dialog.reveal()).toBeNull();
    expect(calls[1]).toBe('reveal /exports/My Book.epub');
    dialog.again();
    expect(dialog.phase).toBe('editing');
  });

  it('lists the files in the outline order, exports the ticked ones and remembers the folder and the choice for the project', async () => {
    const { api, calls } = backend();
    const stored = new Map<string, string>();
    const choices = new ExportChoices(() => ({
      getItem: (k) => stored.get(k) ?? null,
      setItem: (k, v) => void stored.set(k, v),
    }));
    const outline = ['2 Middle.md', 'Part One/b.md'];
    const dialog = new ExportDialog(api, '/book', 'Book', () => 'numeric-asc', outline, choices);
    expect(dialog.folder).toBe('/book');
    await dialog.checkPandoc();
    await dialog.listFiles();
    expect(dialog.entries?.map((e) => e.label)).toEqual([
      '2 Middle.md',
      'Part One/b.md',
      'Part One/a.md',
      '1 Start.MARKDOWN',
      '10 Ending.md',
    ]);
    // The outline's files are ticked, the others listed after them, unticked.
    expect(dialog.entries?.map((e) => e.included)).toEqual([true, true, false, false, false]);
    dialog.entries![1].included = false;
    dialog.entries![2].included = true;
    dialog.entries![4].included = true;
    await dialog.chooseFolder();
    await dialog.run();
    expect(JSON.parse(calls[0]).files).toEqual(['/book/2 Middle.md', '/book/Part One/a.md', '/book/10 Ending.md']);

    // The next dialog for this project starts in that folder with those files left out; another project does not.
    const next = new ExportDialog(api, '/book', 'Book', () => 'numeric-asc', outline, choices);
    await next.listFiles();
    expect([next.folder, next.chosen]).toEqual([
      '/exports',
      ['/book/2 Middle.md', '/book/Part One/a.md', '/book/10 Ending.md'],
    ]);
    const other = new ExportDialog(api, '/other', 'Other', () => 'numeric-asc', [], choices);
    expect(other.folder).toBe('/other');

    for (const entry of dialog.entries!) entry.included = false;
    await dialog.run();
    expect(dialog.problem).toEqual({ key: 'export.noneChosen' });
    expect(calls).toHaveLength(1);
  });

  it('ticks every file when the outline names none of them, and titles the book as the writer says', async () => {
    const { api, calls } = backend();
    const dialog = new ExportDialog(api, '/book', '雾港', () => 'numeric-asc', ['gone.md']);
    await dialog.checkPandoc();
    await dialog.listFiles();
    expect(dialog.entries?.every((e) => e.included)).toBe(true);
    expect(dialog.title).toBe('雾港');
    dialog.title = '  雾港\n 上卷 ';
    await dialog.run();
    expect(JSON.parse(calls[0]).extra[0]).toBe('--metadata=title:雾港 上卷');
    dialog.title = ' ';
    await dialog.run();
    expect(JSON.parse(calls[1]).extra[0]).toBe('--metadata=title:雾港');
    expect(
      [['--metadata', 'title=A'], ['-Mtitle:A'], ['-M', 'title'], ['--metadata=subtitle:A'], ['--toc', 'title:A']].map(
        setsTitle,
      ),
    ).toEqual([true, true, true, false, false]);
  });

  it('does not remember the folder of a failed export', async () => {
    const stored = new Map<string, string>();
    const choices = new ExportChoices(() => ({
      getItem: (k) => stored.get(k) ?? null,
      setItem: (k, v) => void stored.set(k, v),
    }));
    const { api } = backend({ exportProject: async () => fail('Pandoc error: x') });
    const dialog = new ExportDialog(api, '/book', 'Book', () => 'numeric-asc', [], choices);
    await dialog.checkPandoc();
    await dialog.chooseFolder();
    await dialog.run();
    expect(choices.of('/book')).toBeNull();
  });

  it("shows the back end's reason and lets the writer try again", async () => {
    let answer: Result<string, string> = fail('Invalid input: Forbidden argument in extra_args: -o');
    const { api } = backend({ exportProject: async () => answer });
    const dialog = new ExportDialog(api, '/book', 'Book', () => 'name-asc');
    await dialog.checkPandoc();
    await dialog.run();
    expect(dialog.phase).toBe('failed');
    expect(dialog.problem).toEqual({ key: 'export.optionRefused', params: { detail: '-o' } });
    answer = ok('Export complete: /book/Book.html');
    await dialog.run();
    expect(dialog.phase).toBe('done');
    expect(dialog.problem).toBeNull();
  });

  it.each([
    [
      'No book was written: where its pictures lie could not be checked (close some programs and export again): Too many open files',
      'export.picturesUnchecked',
      { detail: 'Too many open files' },
      '未写出书稿：无法核实其中图片所在的位置（请关闭一些程序后再导出）：Too many open files',
    ],
    [
      'No book was written: it could not be cut back into its chapters, and two of them show different pictures named: img/map.png',
      'export.picturesMixed',
      { detail: 'img/map.png' },
      '未写出书稿：无法将其切回各章，而其中两章显示名称相同的不同图片：img/map.png',
    ],
    [
      'No book was written: its pictures are over 20000 files or 2 GiB in all, more than an export copies; the first past that: /book/img/map.png',
      'export.picturesTooMany',
      { detail: '/book/img/map.png' },
      '未写出书稿：其中图片超过 20000 个文件或总计 2 GiB，多于导出所能复制的量；第一个超出的是：/book/img/map.png',
    ],
    // Front matter that YAML refuses: Pandoc's own words stay as they are.
    [
      "Pandoc error: YAML parse exception at line 2, column 0,\nwhile parsing a flow sequence:\ndid not find expected ',' or ']'\n",
      'export.pandocFailed',
      {
        detail:
          "YAML parse exception at line 2, column 0,\nwhile parsing a flow sequence:\ndid not find expected ',' or ']'\n",
      },
      "Pandoc 出错：YAML parse exception at line 2, column 0,\nwhile parsing a flow sequence:\ndid not find expected ',' or ']'\n",
    ],
    // The front matter of a chapter that YAML refuses: the chapter and its own line.
    [
      'Pandoc error: the front matter of /book/第二章.md cannot be read, at its line 3: mapping values are not allowed in this context',
      'export.frontMatterRefused',
      { path: '/book/第二章.md', line: '3', detail: 'mapping values are not allowed in this context' },
      'Pandoc 出错：无法读取 /book/第二章.md 开头的元数据，问题在其第 3 行：mapping values are not allowed in this context',
    ],
    [
      'Pandoc error: the front matter of /book/a.md cannot be read: Error parsing YAML',
      'export.frontMatterUnread',
      { path: '/book/a.md', detail: 'Error parsing YAML' },
      'Pandoc 出错：无法读取 /book/a.md 开头的元数据：Error parsing YAML',
    ],
    [
      'Pandoc error: stopped after 30 min without finishing',
      'export.pandocTimedOut',
      { minutes: '30' },
      'Pandoc 出错：运行 30 分钟仍未完成，已停止',
    ],
    [
      'Pandoc not found. Install Pandoc from https://pandoc.org/installing.html or set the binary path in Settings → Editor → Pandoc.',
      'export.pandocGone',
      { address: 'https://pandoc.org/installing.html' },
      '未找到 Pandoc。请从 https://pandoc.org/installing.html 安装 Pandoc，或在“设置 → 编辑器 → Pandoc”中设置其路径。',
    ],
    [
      'Invalid input: Forbidden argument in extra_args: --output=x.html',
      'export.optionRefused',
      { detail: '--output=x.html' },
      '输入无效：额外选项中有不允许的参数：--output=x.html',
    ],
    [
      'Invalid input: --version makes Pandoc print its own information and stop without a book: take it out of the extra options',
      'export.optionPrints',
      { option: '--version' },
      '输入无效：--version 会让 Pandoc 只显示它自己的信息后停止，不生成书：请从额外选项中去掉它',
    ],
    [
      'Invalid input: -sNc needs a value after it in the extra options',
      'export.optionBare',
      { option: '-sNc' },
      '输入无效：额外选项中 -sNc 之后缺少它的值',
    ],
    [
      'IO error: 参考/refs.bib, which --bibliography names, is not in the project (a file outside it is named by its full path)',
      'export.optionFileMissing',
      { path: '参考/refs.bib', option: '--bibliography' },
      '读写错误：--bibliography 指定的 参考/refs.bib 不在项目中（项目外的文件请写完整路径）',
    ],
    [
      'IO error: 附录 a.md, which the extra options add to the book, is not in the project (a file outside it is named by its full path)',
      'export.inputFileMissing',
      { path: '附录 a.md' },
      '读写错误：额外选项加入书中的 附录 a.md 不在项目中（项目外的文件请写完整路径）',
    ],
    [
      'IO error: /book/第一章.md is not UTF-8 text',
      'export.notText',
      { path: '/book/第一章.md' },
      '读写错误：/book/第一章.md 不是 UTF-8 文本',
    ],
    [
      'IO error: cannot read /book/a: b.md: No such file or directory',
      'export.cannotRead',
      { path: '/book/a: b.md', reason: 'No such file or directory' },
      '读写错误：无法读取 /book/a: b.md：No such file or directory',
    ],
    [
      'IO error: the output folder /out cannot be used: No such file or directory',
      'export.folderUnusable',
      { path: '/out', reason: 'No such file or directory' },
      '读写错误：无法使用输出文件夹 /out：No such file or directory',
    ],
    [
      'IO error: the output folder /out is not a folder',
      'export.folderNotFolder',
      { path: '/out' },
      '读写错误：输出文件夹 /out 不是文件夹',
    ],
    [
      'IO error: cannot write to the output folder /out: Permission denied',
      'export.folderReadOnly',
      { path: '/out', reason: 'Permission denied' },
      '读写错误：无法写入输出文件夹 /out：Permission denied',
    ],
    [
      'IO error: the output /out/Book.html is a folder',
      'export.outputIsFolder',
      { path: '/out/Book.html' },
      '读写错误：输出 /out/Book.html 是一个文件夹',
    ],
  ])("says the export's failure %# in the writer's language", async (text, key, params, chinese) => {
    const { api } = backend({ exportProject: async () => fail(text) });
    const dialog = new ExportDialog(api, '/book', 'Book', () => 'name-asc');
    await dialog.checkPandoc();
    await dialog.run();
    expect(dialog.phase).toBe('failed');
    expect(dialog.problem).toEqual({ key, params });
    await i18n.loadParts(['export']);
    await i18n.preloadAll();
    expect(i18n.tIn('en', key, params)).toBe(text);
    expect(i18n.tIn('zh-CN', key, params)).toBe(chinese);
  });

  it.each([
    ['an open quote', { extra: '--metadata="x' }, {}, { key: 'export.openQuote' }],
    [
      'a project without manuscripts',
      {},
      { listDirectory: async () => ok([file('/book/a.txt')]) },
      { key: 'export.noManuscripts' },
    ],
    [
      'a folder that cannot be listed',
      {},
      { listDirectory: async () => fail('Permission denied') },
      { text: 'Permission denied' },
    ],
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

  it('a second Stop asks again when the first came before the export had begun in the back end', async () => {
    let finish: ((result: Result<string, string>) => void) | null = null;
    let begun = false;
    const { api, calls } = backend({
      exportProject: () => new Promise((resolve) => (finish = resolve)),
      async cancelExport() {
        calls.push('cancel');
        if (begun) finish?.(fail('Export stopped before Pandoc finished'));
        return ok(null);
      },
    });
    const dialog = new ExportDialog(api, '/book', 'Book', () => 'numeric-asc');
    await dialog.checkPandoc();
    const running = dialog.run();
    await vi.waitFor(() => expect(finish).not.toBeNull());
    await dialog.stop(); // the back end has not registered the export yet
    expect(dialog.phase).toBe('running');
    begun = true;
    await dialog.stop();
    await running;
    expect(calls).toEqual(['cancel', 'cancel']);
    expect(dialog.phase).toBe('stopped');
  });

  it.each([
    ['Pandoc is ended', fail('Export stopped before Pandoc finished'), 'stopped'],
    ['Pandoc had finished first', ok('Export complete: /book/Book.html'), 'done'],
  ] as const)('a stop while %s gives the one outcome the back end reports', async (_case, answer, phase) => {
    let finish: ((result: Result<string, string>) => void) | null = null;
    const { api, calls } = backend({
      exportProject: () => new Promise((resolve) => (finish = resolve)),
      async cancelExport() {
        calls.push('cancel');
        finish?.(answer);
        return ok(null);
      },
    });
    const dialog = new ExportDialog(api, '/book', 'Book', () => 'numeric-asc');
    await dialog.checkPandoc();
    await dialog.stop(); // nothing runs: nothing to stop
    const running = dialog.run();
    await vi.waitFor(() => expect(finish).not.toBeNull());
    await Promise.all([dialog.stop(), dialog.stop()]);
    await running;
    expect(calls).toEqual(['cancel']);
    expect(dialog.phase).toBe(phase);
    expect(dialog.problem).toBeNull();
    // The next export runs as any other.
    dialog.again();
    const next = dialog.run();
    finish!(ok('Export complete: /book/Book.html'));
    await next;
    expect(dialog.phase).toBe('done');
  });

  it('keeps why Pandoc could not be looked for, and forgets it once it is found', async () => {
    let answer: Result<PandocStatus, string> = err('IO error: Too many open files (os error 24)');
    const { api, calls } = backend({ checkPandoc: async () => answer });
    const dialog = new ExportDialog(api, '/book', 'Book', () => 'numeric-asc');
    await dialog.checkPandoc();
    expect(dialog.pandocProblem).toBe('IO error: Too many open files (os error 24)');
    expect(dialog.canExport).toBe(false);
    await dialog.run();
    expect(calls).toEqual([]);
    answer = ok(available);
    await dialog.checkPandoc();
    expect(dialog.pandocProblem).toBeNull();
    expect(dialog.pandoc?.available).toBe(true);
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

describe('the unsaved text of the chosen files', () => {
  /** A window with three of the book's chapters open, over a disk kept in memory. */
  function window() {
    const disk = new MemoryBackend({ '/book/1.md': 'one', '/book/2.md': 'two', '/book/3.md': 'three' });
    let next = 0;
    const tabs = new TabsStore({
      backend: disk,
      ask: async () => 'cancel',
      saveDialog: async () => null,
      newId: () => `t${++next}`,
      projectDir: () => '/book',
    });
    for (const path of ['/book/1.md', '/book/2.md', '/book/3.md'])
      tabs.openTab(path, diskFile(disk.entries.get(path) ?? ''));
    const type = (path: string, text: string) => tabs.documents.get(path)?.setText(text);
    return { disk, tabs, type };
  }
  const BOOK_FILES = ['/book/1.md', '/book/2.md', '/book/9.md'];

  it.each([
    ['an unsaved chosen chapter is written, the others are left alone', () => {}, { ok: true, files: BOOK_FILES }],
    [
      'a write that fails is named with its reason',
      (disk: MemoryBackend) => disk.failWrites.add('/book/2.md'),
      { ok: false, name: '2.md', detail: 'IO error: write /book/2.md.kestrane-tmp: No space left on device' },
    ],
    [
      'a chapter changed on disk meanwhile is named, to be asked about',
      (disk: MemoryBackend) => disk.put('/book/2.md', 'two, rewritten outside'),
      { ok: false, name: '2.md', detail: null },
    ],
  ] as const)('%s', async (_case, arrange, outcome) => {
    const { disk, tabs, type } = window();
    type('/book/2.md', 'two, typed');
    type('/book/3.md', 'three, typed but not chosen');
    arrange(disk);
    expect(await saveOpenFiles(tabs, BOOK_FILES)).toEqual(outcome);
    expect(disk.entries.get('/book/3.md')).toBe('three');
    if (outcome.ok) expect(disk.entries.get('/book/2.md')).toBe('two, typed');
  });

  it('an export waits for the saves and stops, naming the chapter, when one could not be written', async () => {
    const saved: string[][] = [];
    const { api, calls } = backend({
      saveOpen: async (files) => {
        saved.push(files);
        return saved.length === 1
          ? { ok: true, files: files.map((file) => file.replace('2 Middle', '2 The River')) }
          : { ok: false, name: '2 Middle.md', detail: 'No space left on device' };
      },
    });
    const dialog = new ExportDialog(api, '/book', 'Book', () => 'numeric-asc');
    await dialog.checkPandoc();
    await dialog.run();
    // A save that gave the chapter a new name exports it under that name.
    expect(JSON.parse(calls[0]).files).toContain('/book/2 The River.md');
    expect(dialog.phase).toBe('done');
    dialog.again();
    await dialog.run();
    expect(dialog.phase).toBe('failed');
    expect(dialog.problem).toEqual({
      key: 'export.notSaved',
      params: { name: '2 Middle.md', detail: 'No space left on device' },
    });
    expect(calls).toHaveLength(1);
  });
});

// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import type { FileEntry, Result } from '../ipc/bindings';
import { noOpenDocuments, type OpenDocuments } from '../project/openDocuments';
import { diskFile } from '../../stores/testing/memoryBackend';
import { NewFileNaming, previewNames, templateProblem } from './newFileFlow';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const err = (error: string): Result<never, string> => ({ status: 'error', error });

// Folders of files in memory, with the file commands' rules: no overwrite,
// " 2" for a taken name when asked to bump.
function memoryFiles(initial: Record<string, string>) {
  const files = new Map(Object.entries(initial));
  const calls: string[] = [];
  const parent = (p: string) => p.slice(0, p.lastIndexOf('/'));
  const numbered = (name: string, n: number) => name.replace(/(\.[^.]*)?$/, (ext) => ` ${n}${ext}`);
  const free = (folder: string, name: string) => {
    for (let n = 1; ; n++) {
      const candidate = `${folder}/${n === 1 ? name : numbered(name, n)}`;
      if (!files.has(candidate)) return candidate;
    }
  };
  return {
    files,
    calls,
    async listDirectory(path: string): Promise<Result<FileEntry[], string>> {
      const names = [...files.keys()].filter((p) => parent(p) === path);
      if (names.length === 0 && ![...files.keys()].some((p) => p.startsWith(`${path}/`)))
        return err(`Not a directory: ${path}`);
      return ok(
        names.map((p) => ({
          name: p.slice(path.length + 1),
          path: p,
          is_dir: false,
          size: 0,
          mtime: null,
          ctime: null,
        })),
      );
    },
    async createFile(dir: string, name: string) {
      calls.push(`create ${dir} ${name}`);
      if (name.includes('/') || name.includes('..')) return err(`Invalid input: Invalid filename: ${name}`);
      const path = free(dir, name);
      files.set(path, '');
      return ok(path);
    },
    async readFile(path: string) {
      return files.has(path) ? ok(diskFile(files.get(path)!)) : err(`File not found: ${path}`);
    },
    async renameItem(oldPath: string, newName: string) {
      calls.push(`rename ${oldPath} ${newName}`);
      const target = free(parent(oldPath), newName);
      files.set(target, files.get(oldPath) ?? '');
      files.delete(oldPath);
      return ok(target);
    },
    async broadcastFileRenamed(oldPath: string, newPath: string) {
      calls.push(`broadcast ${oldPath} -> ${newPath}`);
      return ok(null);
    },
    async registerOpenFile() {
      return err('Command register_open_file not found');
    },
  };
}

function tabs(): OpenDocuments & { h1: Map<string, string>; opened: string[]; moved: string[] } {
  const h1 = new Map<string, string>();
  const opened: string[] = [];
  const moved: string[] = [];
  return {
    ...noOpenDocuments,
    h1,
    opened,
    moved,
    openInActivePane: (path) => opened.push(path),
    lastSyncedH1: (path) => h1.get(path),
    setLastSyncedH1: (path, heading) => void h1.set(path, heading),
    updatePath: (from, to) => moved.push(`${from} -> ${to}`),
  };
}

function setup(files: Record<string, string>, template = '第{N}章-{title}', options: { defaultDir?: string } = {}) {
  const backend = memoryFiles(files);
  const docs = tabs();
  const settings = {
    effective: { new_file: { template } },
    resolveNewFileDir: (fallback: string) => options.defaultDir ?? fallback,
    recordLastUsedDir: vi.fn(async () => {}),
    writeNewFile: vi.fn(async () => null as string | null),
  };
  const project = { dirPath: '/novel', refreshFolder: vi.fn(async () => {}), expandFolder: vi.fn(async () => {}) };
  const console = { warn: vi.fn() };
  const naming = new NewFileNaming({
    backend,
    settings,
    project,
    documents: () => docs,
    console,
    now: () => new Date(2026, 2, 7).getTime(),
  });
  return { backend, docs, settings, project, console, naming };
}

describe('a new file', () => {
  it('is named after the folder, created, remembered and opened', async () => {
    const { naming, backend, docs, settings, project } = setup({ '/novel/第1章-雨夜.md': '# 雨夜' });
    const path = await naming.handleNewFile();
    expect(path).toBe('/novel/第2章-Untitled.md');
    expect(backend.files.has(path!)).toBe(true);
    expect(settings.recordLastUsedDir).toHaveBeenCalledWith('/novel');
    expect(project.refreshFolder).toHaveBeenCalledWith('/novel');
    expect(docs.opened).toEqual([path]);
  });

  it('goes to the root when the chosen folder cannot be listed', async () => {
    const { naming } = setup({ '/novel/a.md': '' }, '{N}', { defaultDir: '/novel/gone' });
    expect(await naming.handleNewFile()).toBe('/novel/1.md');
  });

  it('falls back to Untitled where the template gives a name the file commands refuse', async () => {
    const { naming } = setup({ '/novel/Untitled.md': '' }, '{date:YYYY/MM}-{N}');
    expect(await naming.proposeNewFileName('/novel')).toBe('Untitled 2.md');
    const plain = setup({ '/novel/1.md': '' }, '{N}');
    expect(await plain.naming.proposeNewFileName('/novel', '.canvas')).toBe('2.canvas');
  });

  it('ends with the numbering error and creates nothing when the style has run out', async () => {
    const { naming, backend } = setup({ '/novel/第九百九十九章.md': '' }, '第{CN}章');
    await expect(naming.handleNewFile()).rejects.toThrow('formatChineseLower: out of range 1000');
    expect(backend.calls.filter((c) => c.startsWith('create'))).toEqual([]);
  });
});

describe('setTemplate', () => {
  it('stores a valid template as written and refuses one that cannot name files', async () => {
    const { naming, settings } = setup({});
    await naming.setTemplate('{date:YYMMDD}-{N}');
    expect(settings.writeNewFile).toHaveBeenCalledWith({ template: '{date:YYMMDD}-{N}' });
    await expect(naming.setTemplate('{N}-{unknown}')).rejects.toThrow('Invalid template: {N}-{unknown}');
    await expect(naming.setTemplate('{N}/{title}')).rejects.toThrow('Invalid template: {N}/{title}');
    expect(settings.writeNewFile).toHaveBeenCalledTimes(1);
  });

  it('reports a write the back end refused', async () => {
    const { naming, settings } = setup({});
    settings.writeNewFile.mockResolvedValueOnce('IO error: Read-only file system (os error 30)');
    await expect(naming.setTemplate('{N}')).rejects.toThrow('IO error: Read-only file system (os error 30)');
  });

  it('previews three names, dated for date macros', () => {
    const now = new Date(2026, 2, 7);
    expect(previewNames('{date:YYMMDD}-{N}', null, now)).toEqual(['260307-1.md', '260307-2.md', '260307-3.md']);
    expect(previewNames('第{CN}章', null, now)).toEqual(['第一章.md', '第二章.md', '第三章.md']);
    expect(previewNames('{title}', null, now)).toEqual(['Untitled.md', 'Untitled 2.md', 'Untitled 3.md']);
    expect(previewNames('{oops}', null, now)).toBeUndefined();
    // The title slot in the interface's word; a template's own "Untitled" stays as written.
    expect(previewNames('第{N}章-{title}', null, now, '未命名')).toEqual([
      '第1章-未命名.md',
      '第2章-未命名.md',
      '第3章-未命名.md',
    ]);
    expect(previewNames('{title}', null, now, '未命名')).toEqual(['未命名.md', '未命名 2.md', '未命名 3.md']);
    expect(previewNames('{title}{N}', null, now, '未命名')).toEqual(['未命名1.md', '未命名2.md', '未命名3.md']);
    expect(previewNames('Untitled {N}', null, now, '未命名')).toEqual([
      'Untitled 1.md',
      'Untitled 2.md',
      'Untitled 3.md',
    ]);
    expect(templateProblem('{project}-{N}', '/home/u/Book')).toBeNull();
  });
});

describe('tryRenameAfterSave', () => {
  it('names a placeholder after its heading, tells every window, and does nothing on the next save', async () => {
    const { naming, backend, docs } = setup({ '/novel/Untitled 3.md': '' });
    const path = await naming.tryRenameAfterSave('/novel/Untitled 3.md', '# Hello: World\n');
    expect(path).toBe('/novel/Hello- World.md');
    expect(docs.moved).toEqual(['/novel/Untitled 3.md -> /novel/Hello- World.md']);
    expect(docs.h1.get(path)).toBe('Hello: World');
    expect(backend.calls).toContain('broadcast /novel/Untitled 3.md -> /novel/Hello- World.md');
    expect(await naming.tryRenameAfterSave(path, '# Hello: World\n')).toBe(path);
    expect(backend.calls.filter((c) => c.startsWith('rename'))).toHaveLength(1);
  });

  it("fills the template's placeholder and follows a changed heading", async () => {
    const { naming, docs } = setup({ '/novel/第3章-Untitled.md': '' });
    const named = await naming.tryRenameAfterSave('/novel/第3章-Untitled.md', '# 雨夜');
    expect(named).toBe('/novel/第3章-雨夜.md');
    expect(await naming.tryRenameAfterSave(named, '雨夜\n===\n')).toBe(named);
    const changed = await naming.tryRenameAfterSave(named, '# 夜雨');
    expect(changed).toBe('/novel/第3章-夜雨.md');
    expect(docs.h1.get(changed)).toBe('夜雨');
  });

  it('only remembers the first heading of a file the writer named, and keeps names without it', async () => {
    const { naming, docs, backend } = setup({ '/novel/My own.md': '' });
    expect(await naming.tryRenameAfterSave('/novel/My own.md', '# One')).toBe('/novel/My own.md');
    expect(docs.h1.get('/novel/My own.md')).toBe('One');
    expect(await naming.tryRenameAfterSave('/novel/My own.md', '# Two')).toBe('/novel/My own.md');
    expect(docs.h1.get('/novel/My own.md')).toBe('Two');
    expect(backend.calls.some((c) => c.startsWith('rename'))).toBe(false);
  });

  it('leaves scratch files, non-Markdown files, blank headings and templates without a title alone', async () => {
    const { naming, backend } = setup({ '/novel/Untitled.md': '', '/novel/notes.txt': '' });
    expect(await naming.tryRenameAfterSave('/cache/kestrane_scratch_17.md', '# Scene')).toBe(
      '/cache/kestrane_scratch_17.md',
    );
    expect(await naming.tryRenameAfterSave('/novel/notes.txt', '# Scene')).toBe('/novel/notes.txt');
    expect(await naming.tryRenameAfterSave('/novel/Untitled.md', '#   \n')).toBe('/novel/Untitled.md');
    const plain = setup({ '/novel/Untitled.md': '' }, '{N}');
    expect(await plain.naming.tryRenameAfterSave('/novel/Untitled.md', '# Scene')).toBe('/novel/Untitled.md');
    expect(backend.calls).toEqual([]);
  });

  it('avoids a name another file has, and keeps the file where the rename fails', async () => {
    const { naming, backend, console } = setup({ '/novel/Untitled.md': '', '/novel/Scene.md': 'other' });
    expect(await naming.tryRenameAfterSave('/novel/Untitled.md', '# Scene')).toBe('/novel/Scene 2.md');
    expect(backend.files.get('/novel/Scene.md')).toBe('other');

    backend.files.set('/novel/Untitled.md', '');
    backend.renameItem = async () => err('IO error: Permission denied (os error 13)');
    expect(await naming.tryRenameAfterSave('/novel/Untitled.md', '# Other')).toBe('/novel/Untitled.md');
    expect(console.warn).toHaveBeenCalledWith('Auto-rename failed:', 'IO error: Permission denied (os error 13)');
  });
});

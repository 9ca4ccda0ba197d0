// @vitest-environment node
import { EditorSelection, EditorState, type TransactionSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import type { Result, TemplateFile, TemplateFileSummary } from '../ipc/bindings';
import { TemplateStore, templateIdFromName } from './templateStore.svelte';
import { diskFile } from '../../stores/testing/memoryBackend';
import { i18n } from '../i18n';
import {
  runTemplate,
  splitCursorMarker,
  templateNameOfFile,
  type SnippetTarget,
  type UseTemplateEnvironment,
} from './useTemplate';

const summary = (mode: 'insert' | 'new-file', defaultFilename: string | null = null): TemplateFileSummary => ({
  id: 't',
  source: 'project',
  name: 'T',
  mode,
  description: null,
  defaultFilename,
});

function editorWith(doc: string, anchor: number, head = anchor): SnippetTarget & { focused: boolean } {
  const target = {
    state: EditorState.create({ doc, selection: EditorSelection.single(anchor, head) }),
    focused: false,
    dispatch(spec: TransactionSpec) {
      target.state = target.state.update(spec).state;
    },
    focus() {
      target.focused = true;
    },
  };
  return target;
}

function environment(
  file: TemplateFile,
  options: { project?: string | null; editor?: SnippetTarget | null; taken?: string[] } = {},
) {
  const calls: string[] = [];
  const opened: [string, string][] = [];
  const env: UseTemplateEnvironment = {
    backend: {
      readTemplateFile: async () => ({ status: 'ok', data: file }),
      createFileWithBody: async (dir, filename, body): Promise<Result<string, string>> => {
        calls.push(`create ${dir} ${filename} ${JSON.stringify(body)}`);
        const name = options.taken?.includes(filename) ? filename.replace('.md', ' 2.md') : filename;
        return { status: 'ok', data: `${dir}/${name}` };
      },
      readFile: async (path, open) => {
        if (open) calls.push(`open ${path}`);
        return { status: 'ok', data: diskFile(`text of ${path}`) };
      },
    },
    projectDir: () => (options.project === undefined ? '/home/u/Book' : options.project),
    activeFilePath: () => '/home/u/Book/Chapter 1.md',
    activeEditor: () => (options.editor === undefined ? null : options.editor),
    refreshTree: async (dir) => void calls.push(`refresh ${dir}`),
    openTab: (path, file) => void opened.push([path, file.text]),
    text: (key) => key,
    // 7 March 2026, 09:05:03 local time.
    now: () => new Date(2026, 2, 7, 9, 5, 3),
  };
  return { env, calls, opened };
}

describe('using a snippet template', () => {
  it('inserts at the cursor with the caret at the first marker, macros expanded', async () => {
    const editor = editorWith('xy', 1);
    const { env } = environment(
      { summary: summary('insert'), body: 'A$|$B$|$C {filename} {project} {date}' },
      { editor },
    );
    expect(await runTemplate(summary('insert'), env)).toBeUndefined();
    expect(editor.state.doc.toString()).toBe('xABC Chapter 1 Book 2026-03-07y');
    expect(editor.state.selection.main.head).toBe(2);
    expect(editor.focused).toBe(true);
  });

  it('replaces the selection and leaves the caret after the text without a marker', async () => {
    const editor = editorWith('one two three', 4, 7);
    const { env } = environment({ summary: summary('insert'), body: '{time}' }, { editor });
    await runTemplate(summary('insert'), env);
    expect(editor.state.doc.toString()).toBe('one 09:05 three');
    expect(editor.state.selection.main.head).toBe(9);
  });

  it('asks for an open file or an open project', async () => {
    expect(await runTemplate(summary('insert'), environment({ summary: summary('insert'), body: 'x' }).env)).toBe(
      'template.needActiveEditor',
    );
    const file = { summary: summary('new-file', '{date}.md'), body: 'x' };
    expect(await runTemplate(file.summary, environment(file, { project: null }).env)).toBe('template.needProject');
  });

  it('creates a new file in the project top folder, keeps the marker, and opens it', async () => {
    const file = { summary: summary('new-file', '{date}.md'), body: '# {date}\n$|$' };
    const { env, calls, opened } = environment(file, { taken: ['2026-03-07.md'] });
    expect(await runTemplate(file.summary, env)).toBeUndefined();
    expect(calls).toEqual([
      'create /home/u/Book 2026-03-07.md "# 2026-03-07\\n$|$"',
      'refresh /home/u/Book',
      'open /home/u/Book/2026-03-07 2.md',
    ]);
    expect(opened).toEqual([['/home/u/Book/2026-03-07 2.md', 'text of /home/u/Book/2026-03-07 2.md']]);
  });

  it('splits cursor markers', () => {
    expect(splitCursorMarker('A$|$B$|$C')).toEqual({ text: 'ABC', offset: 1 });
    expect(splitCursorMarker('none')).toEqual({ text: 'none', offset: null });
  });
});

describe('template names and ids', () => {
  it.each([
    ['Character Sheet', 'character-sheet'],
    ['  --a__b--  ', 'a-b'],
    ['a--b', 'a--b'],
    ['人物设定', 'template-1234'],
  ])('%s gives the id %s', (name, id) => {
    expect(templateIdFromName(name, () => 1234)).toBe(id);
  });

  it('names a file after its name without the last extension', () => {
    expect(templateNameOfFile('Chapter 1.md', 'Untitled template')).toBe('Chapter 1');
    expect(templateNameOfFile('.env', 'Untitled template')).toBe('.env');
    expect(templateNameOfFile('', 'Untitled template')).toBe('Untitled template');
  });
});

describe('the template store', () => {
  it('keeps the previous list when a listing fails, and lists again after a change', async () => {
    const lists: Result<TemplateFileSummary[], string>[] = [
      { status: 'ok', data: [{ ...summary('insert'), source: 'bundled' }] },
      { status: 'error', error: 'IO error: gone' },
      { status: 'ok', data: [summary('insert')] },
    ];
    const listed: (string | null)[] = [];
    const store = new TemplateStore({
      listTemplateFiles: async (dir) => {
        listed.push(dir);
        return lists.shift()!;
      },
      readTemplateFile: async () => ({ status: 'error', error: 'x' }),
      writeTemplateFile: async () => ({ status: 'ok', data: summary('insert') }),
      renameTemplateFile: async () => ({ status: 'error', error: 'Invalid input: template a.md already exists' }),
      deleteTemplateFile: async () => ({ status: 'ok', data: null }),
      duplicateBundledTemplate: async () => ({ status: 'ok', data: summary('insert') }),
    });
    await store.refresh(null);
    expect(store.builtin).toHaveLength(1);
    await store.refresh('/p');
    expect(store.error).toBe('IO error: gone');
    expect(store.builtin).toHaveLength(1);
    await store.create('/p', 't', { name: 'T', mode: 'insert', description: null, defaultFilename: null }, '');
    expect(store.project).toHaveLength(1);
    await expect(store.rename('/p', 't', 'a')).rejects.toThrow('Invalid input: template a.md already exists');
    expect(listed).toEqual([null, '/p', '/p']);
  });

  it('asks before a rename or a delete, in the writer\u2019s language, and does nothing on no answer', async () => {
    await i18n.loadParts(['templates']);
    const calls: string[] = [];
    const store = new TemplateStore({
      listTemplateFiles: async () => ({ status: 'ok', data: [] }),
      readTemplateFile: async () => ({ status: 'error', error: 'x' }),
      writeTemplateFile: async () => ({ status: 'ok', data: summary('insert') }),
      renameTemplateFile: async (_, from, to) => (
        calls.push(`rename ${from} ${to}`),
        { status: 'ok', data: summary('insert') }
      ),
      deleteTemplateFile: async (_, id) => (calls.push(`delete ${id}`), { status: 'ok', data: null }),
      duplicateBundledTemplate: async () => ({ status: 'ok', data: summary('insert') }),
    });
    const template = { ...summary('insert'), id: 'scene', name: 'Scene' };
    const asked: unknown[] = [];
    for (const answer of [null, '', 'scene', 'beat']) {
      // The box closes on an answer its check takes.
      await store.askToRename('/p', template, async (question) => {
        asked.push(question);
        if (answer !== null) expect(await question.check?.(answer)).toBeNull();
        return answer;
      });
    }
    expect(asked[0]).toEqual({
      title: 'Rename Template',
      label: 'New template id (lowercase letters, digits, dashes):',
      value: 'scene',
      okLabel: 'Rename',
      cancelLabel: 'Cancel',
      check: expect.any(Function),
    });
    await i18n.load('zh-CN');
    i18n.locale = 'zh-CN';
    try {
      for (const yes of [false, true]) {
        const removed = await store.askToRemove('/p', template, async (message, options) => {
          asked.push({ message, ...options });
          return yes;
        });
        expect(removed).toBe(yes);
      }
    } finally {
      i18n.locale = 'en';
    }
    expect(asked.at(-1)).toEqual({
      message: '删除模板“Scene”？此操作无法撤销。',
      title: '删除模板',
      kind: 'warning',
      okLabel: '删除',
      cancelLabel: '取消',
    });
    expect(calls).toEqual(['rename scene beat', 'delete scene']);
  });
});

// Using a snippet template: an insert template goes into the active editor at
// the cursor (one editor transaction, so the open document changes as if typed),
// a new-file template becomes a new file of the project, opened in a tab.

import type { EditorState, TransactionSpec } from '@codemirror/state';
import type { Result, TemplateFile, TemplateFileSummary, TemplateSource, TextFile } from '../ipc/bindings';
import { buildTemplateMacroContext, expandTemplateMacros } from './macros';

export const CURSOR_MARKER = '$|$';

/** The text without its cursor markers, and where the first one stood (none without one). */
export function splitCursorMarker(text: string): { text: string; offset: number | null } {
  const at = text.indexOf(CURSOR_MARKER);
  if (at < 0) return { text, offset: null };
  return { text: text.split(CURSOR_MARKER).join(''), offset: at };
}

/** The transaction that replaces the main selection with `text` and puts the caret `offset` into it (its end without one). */
export function snippetInsertion(state: EditorState, text: string, offset: number | null): TransactionSpec {
  const { from, to } = state.selection.main;
  return {
    changes: { from, to, insert: text },
    selection: { anchor: from + (offset ?? text.length) },
    scrollIntoView: true,
    userEvent: 'input.template',
  };
}

/** The editor of the active tab, as far as using a template needs it. */
export interface SnippetTarget {
  state: EditorState;
  dispatch(spec: TransactionSpec): void;
  focus(): void;
}

export interface UseTemplateEnvironment {
  backend: {
    readTemplateFile(
      source: TemplateSource,
      id: string,
      projectDir: string | null,
    ): Promise<Result<TemplateFile, string>>;
    createFileWithBody(dir: string, filename: string, body: string): Promise<Result<string, string>>;
    readFile(path: string, open?: boolean | null): Promise<Result<TextFile, string>>;
  };
  projectDir(): string | null;
  activeFilePath(): string | null;
  activeEditor(): SnippetTarget | null;
  /** Lists the project's top folder again, so the new file shows. */
  refreshTree(dir: string): Promise<void>;
  openTab(path: string, file: TextFile): void;
  text(key: 'template.needActiveEditor' | 'template.needProject'): string;
  now(): Date;
}

/** Uses the template; returns nothing on success, else the text to show. */
export async function runTemplate(
  summary: TemplateFileSummary,
  env: UseTemplateEnvironment,
): Promise<string | undefined> {
  try {
    const projectDir = env.projectDir();
    const read = await env.backend.readTemplateFile(summary.source, summary.id, projectDir);
    if (read.status === 'error') return read.error;
    const context = buildTemplateMacroContext(env.activeFilePath(), projectDir, env.now());
    if (read.data.summary.mode === 'insert') {
      const { text, offset } = splitCursorMarker(expandTemplateMacros(read.data.body, context));
      const editor = env.activeEditor();
      if (editor === null) return env.text('template.needActiveEditor');
      editor.dispatch(snippetInsertion(editor.state, text, offset));
      editor.focus();
      return undefined;
    }
    if (projectDir === null) return env.text('template.needProject');
    const filename = expandTemplateMacros(read.data.summary.defaultFilename ?? summary.defaultFilename ?? '', context);
    const body = expandTemplateMacros(read.data.body, context);
    const created = await env.backend.createFileWithBody(projectDir, filename, body);
    if (created.status === 'error') return created.error;
    await env.refreshTree(projectDir);
    const opened = await env.backend.readFile(created.data, true);
    if (opened.status === 'error') return opened.error;
    env.openTab(created.data, opened.data);
    return undefined;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

/** The name a file's text is saved under as a template: its name without the last extension. */
export function templateNameOfFile(fileName: string, fallback: string): string {
  const dot = fileName.lastIndexOf('.');
  const name = dot > 0 ? fileName.slice(0, dot) : fileName;
  return name || fallback;
}

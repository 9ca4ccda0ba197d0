// The five text commands of the Edit menu. Each takes its text from the
// active pane's editor; the libraries are loaded before the text is read, so
// what the writer types while a dictionary loads is never overwritten.
import type { EditorView } from '@codemirror/view';

import { converter, type Direction } from './chinese';

/** Where a command finds the editor and the clipboard; tests pass their own. */
export interface TextCommandEnvironment {
  activeView(): EditorView | null;
  writeText(text: string): Promise<void>;
  /** Both formats in one write; rejects when the clipboard refuses it. */
  writeHtmlAndText(html: string, text: string): Promise<void>;
}

interface Taken {
  from: number;
  to: number;
  text: string;
}

function selection(view: EditorView): Taken {
  const { from, to } = view.state.selection.main;
  return { from, to, text: view.state.sliceDoc(from, to) };
}

function selectionOrDocument(view: EditorView): Taken {
  const taken = selection(view);
  return taken.from === taken.to ? { from: 0, to: view.state.doc.length, text: view.state.doc.toString() } : taken;
}

/** Converts the selection, or the whole document when nothing is selected, in one undo step. */
export async function convertChinese(env: TextCommandEnvironment, direction: Direction): Promise<void> {
  if (!env.activeView()) return;
  const convert = await converter(direction);
  const view = env.activeView();
  if (!view) return;
  const { from, to, text } = selectionOrDocument(view);
  const { empty, head } = view.state.selection.main;
  const converted = convert(text);
  if (converted === text) return;
  view.dispatch({
    changes: { from, to, insert: converted },
    // Conversion keeps almost every character's place, so the cursor stays where the writer left it.
    selection: empty ? { anchor: Math.min(head, converted.length) } : { anchor: from, head: from + converted.length },
    userEvent: 'input.convert',
  });
}

/** The selection as Pinyin on the clipboard; nothing selected, nothing done. */
export async function copyPinyin(env: TextCommandEnvironment): Promise<void> {
  const before = env.activeView();
  if (!before || before.state.selection.main.empty) return;
  const pinyin = await converter('pinyin');
  const view = env.activeView();
  if (!view || view.state.selection.main.empty) return;
  await env.writeText(pinyin(selection(view).text));
}

/** HTML beside the Markdown itself, so a plain-text target gets the source. */
export async function copyRichText(env: TextCommandEnvironment): Promise<void> {
  const view = env.activeView();
  if (!view) return;
  const { text } = selectionOrDocument(view);
  const { markdownToHtml } = await import('./markdownCopy');
  try {
    await env.writeHtmlAndText(markdownToHtml(text), text);
  } catch {
    await env.writeText(text);
  }
}

export async function copyPlainText(env: TextCommandEnvironment): Promise<void> {
  const view = env.activeView();
  if (!view) return;
  const { text } = selectionOrDocument(view);
  const { markdownToPlainText } = await import('./markdownCopy');
  await env.writeText(markdownToPlainText(text));
}

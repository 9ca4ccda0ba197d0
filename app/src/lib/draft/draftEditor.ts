// The draft panel's small editor; loaded only when the panel first shows a note.
import { defaultKeymap, history, historyKeymap, isolateHistory } from '@codemirror/commands';
import { defaultHighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { restingCaret } from '../editor/caret';
import { commonmarkSupport } from '../editor/language';
import { drawSelection, EditorView, keymap, lineNumbers, placeholder } from '@codemirror/view';

export interface DraftEditorOptions {
  text: string;
  placeholder: string;
  onChange(): void;
  onSave(): void;
}

const look = EditorView.theme({
  '&': { height: '100%', fontSize: '13px', backgroundColor: 'transparent' },
  '.cm-scroller': { fontFamily: 'var(--kestrane-editor-font, var(--kestrane-ui-font))', lineHeight: '1.6' },
  '.cm-content': { padding: '12px' },
  '.cm-gutters': { backgroundColor: 'transparent', border: 'none', color: 'var(--kestrane-text-tertiary)' },
  '&.cm-focused': { outline: 'none' },
});

export function createDraftEditor(parent: HTMLElement, options: DraftEditorOptions): EditorView {
  const state = EditorState.create({
    doc: options.text,
    extensions: [
      lineNumbers(),
      history(),
      drawSelection(),
      restingCaret(),
      commonmarkSupport(),
      syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
      EditorView.lineWrapping,
      placeholder(options.placeholder),
      look,
      keymap.of([
        {
          key: 'Mod-s',
          preventDefault: true,
          run: () => {
            options.onSave();
            return true;
          },
        },
        ...defaultKeymap,
        ...historyKeymap,
      ]),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) options.onChange();
      }),
    ],
  });
  return new EditorView({ state, parent });
}

/**
 * Replaces the whole note (both texts of a note written in two places) as a
 * step of its own in the undo history: undo takes back that step alone, never
 * with it what the writer typed just before or just after.
 */
export function replaceDraftText(view: EditorView, text: string): void {
  view.dispatch({
    changes: { from: 0, to: view.state.doc.length, insert: text },
    annotations: isolateHistory.of('full'),
  });
}

// While an input method composes text, decorations must hold still: rebuilding
// them under the composition moves the text the IME is editing.
import { StateEffect, StateField, type EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

export const setComposition = StateEffect.define<boolean>();

export const compositionActive = StateField.define<boolean>({
  create: () => false,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setComposition)) value = e.value;
    return value;
  },
});

export function isComposing(state: EditorState): boolean {
  return state.field(compositionActive, false) ?? false;
}

/** Whether this update is the one that ended a composition. */
export function compositionEnded(before: EditorState, after: EditorState): boolean {
  return isComposing(before) && !isComposing(after);
}

const SETTLE_MS = 20;

export function compositionTracking(): Extension {
  const timers = new WeakMap<EditorView, ReturnType<typeof setTimeout>>();
  return [
    compositionActive,
    EditorView.domEventHandlers({
      compositionstart(_e, view) {
        clearTimeout(timers.get(view));
        if (!isComposing(view.state)) view.dispatch({ effects: setComposition.of(true) });
        return false;
      },
      compositionend(_e, view) {
        clearTimeout(timers.get(view));
        timers.set(
          view,
          setTimeout(() => {
            if (isComposing(view.state)) view.dispatch({ effects: setComposition.of(false) });
          }, SETTLE_MS),
        );
        return false;
      },
    }),
  ];
}

// The caret blinks while the writer works and rests, drawn solid, once the
// editor has seen no typing, cursor movement or focus change for a few
// seconds. Each blink repaints the window, and under software painting a
// caret that blinks for ever costs a still window a quarter of a core.
//
// The web view blinks a caret of its own too, wherever the page's selection
// is a caret in editable text, however transparent the editor draws it: each
// of its blinks repaints that caret's box and passes between the web process
// and the window, twice a second for ever. So while the caret rests, the
// page's selection is taken away (the editor keeps the focus and draws its
// caret from its own state) and given back, where the editor's selection is,
// before anything the writer does next reaches the text.
import { ViewPlugin, type EditorView, type ViewUpdate } from '@codemirror/view';

/** How long the caret keeps blinking after the last thing the writer did in the editor. */
export const CARET_REST_MS = 5000;

/** The layer the caret is drawn in; its blinking is a CSS animation on it. */
const CURSOR_LAYER = '.cm-cursorLayer';

/** The clock the caret runs on; tests give their own. */
export interface CaretTimers {
  now(): number;
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const pageTimers: CaretTimers = {
  now: () => Date.now(),
  set: (callback, ms) => setTimeout(callback, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * One timer at most, armed by the first activity after a rest and moved on
 * by later ones only when it fires: typing costs no timer work per key.
 */
export function restingCaret(timers: CaretTimers = pageTimers) {
  return ViewPlugin.fromClass(
    class {
      #timer: unknown = null;
      #last = 0;
      #resting = false;

      constructor(readonly view: EditorView) {
        this.#wake();
      }

      update(update: ViewUpdate) {
        if (update.docChanged || update.selectionSet || update.focusChanged) this.#wake();
      }

      #layer(): HTMLElement | null {
        return this.view.scrollDOM.querySelector<HTMLElement>(`:scope > ${CURSOR_LAYER}`);
      }

      /** Whether the page's selection was taken away while the caret rests. */
      #taken = false;

      #wake() {
        this.#last = timers.now();
        // Given back once the editor has drawn this update.
        if (this.#taken) queueMicrotask(() => this.giveBack());
        if (this.#resting) {
          this.#resting = false;
          // A new animation name starts the blink afresh, with the caret shown.
          const layer = this.#layer();
          if (layer && layer.style.animationName === 'none') layer.style.animationName = 'cm-blink';
        }
        if (this.#timer === null) this.#arm(CARET_REST_MS);
      }

      #arm(ms: number) {
        this.#timer = timers.set(() => {
          this.#timer = null;
          const left = CARET_REST_MS - (timers.now() - this.#last);
          if (left > 0) this.#arm(left);
          else this.#rest();
        }, ms);
      }

      #rest() {
        const layer = this.#layer();
        if (!layer) return;
        this.#resting = true;
        layer.style.animationName = 'none';
        this.#takeSelection();
      }

      /** Takes the page's selection away when it is the web view's blinking caret in this editor. */
      #takeSelection() {
        const { view } = this;
        const selection = view.dom.ownerDocument.getSelection();
        if (!view.hasFocus || !view.contentDOM.isContentEditable || !selection || selection.rangeCount !== 1) return;
        // An input method's text being composed (a writer choosing among its
        // candidates) lives on the selection: it is never taken from it.
        if (view.compositionStarted) return;
        if (!selection.isCollapsed || !view.contentDOM.contains(selection.anchorNode)) return;
        this.#taken = true;
        selection.removeAllRanges();
      }

      /** Puts the page's selection back where the editor's is, if it was taken and the editor has the focus. */
      giveBack() {
        if (!this.#taken || !this.view.hasFocus) return;
        this.#taken = false;
        // Focusing a focused editor writes its selection into the page (a
        // press then places its own, as it would have anyway).
        this.view.focus();
        // A key that changes nothing (a modifier alone) leaves the caret at
        // rest: the selection is taken again after the next quiet spell.
        this.#last = timers.now();
        if (this.#timer === null) this.#arm(CARET_REST_MS);
      }

      destroy() {
        if (this.#timer !== null) timers.clear(this.#timer);
        this.#timer = null;
      }
    },
    {
      // Before the editor's own handlers and the web view act on them: a
      // key, a press, an input method starting, typed input or the focus
      // coming back finds the selection where the editor's is. Each of them
      // also ends the rest if it changes anything (an update wakes the caret).
      eventObservers: {
        keydown() {
          this.giveBack();
        },
        mousedown() {
          this.giveBack();
        },
        compositionstart() {
          this.giveBack();
        },
        beforeinput() {
          this.giveBack();
        },
        focus() {
          this.giveBack();
        },
      },
    },
  );
}

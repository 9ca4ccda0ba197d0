// The caret blinks while the writer works and rests, drawn solid, once the
// editor has seen no typing, cursor movement or focus change for a few
// seconds. Each blink repaints the window, and under software painting a
// caret that blinks for ever costs a still window a quarter of a core.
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

      #wake() {
        this.#last = timers.now();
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
      }

      destroy() {
        if (this.#timer !== null) timers.clear(this.#timer);
        this.#timer = null;
      }
    },
  );
}

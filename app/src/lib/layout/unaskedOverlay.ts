// A question that comes on its own while the writer types in a chapter (an
// outside change, the recovery offer) does not take the
// keyboard at once: the writer, not looking up, goes on typing into the
// chapter, and the question holds the keyboard (as every overlay does, see
// overlayKeys) only once they turn to it: a press of the pointer (the
// question covers the window), Tab or Escape (which then only turn to it), or
// the focus leaving the text. Keys typed on the way are neither lost nor an
// answer. The window's key commands wait from the moment it shows.

import { holdOverlay } from './overlayGate';
import { holdKeys, keyboardHeld, type HoldOptions } from './overlayKeys';

const TEXT_FIELDS = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number']);

/** Whether keys typed into `element` write text: an editor or a text field. */
function takesText(element: EventTarget | null): boolean {
  if (!(element instanceof HTMLElement)) return false;
  if (element.isContentEditable) return true;
  if (element instanceof HTMLTextAreaElement) return !element.readOnly && !element.disabled;
  return element instanceof HTMLInputElement && !element.readOnly && !element.disabled && TEXT_FIELDS.has(element.type);
}

/**
 * `holdKeys` for an overlay that came unasked: while the writer types in a
 * text outside every overlay, it waits for them to turn to it; otherwise it
 * holds the keyboard at once.
 */
export function holdWhenTurnedTo(box: HTMLElement, asked: HoldOptions = {}): () => void {
  // Closing such a box changes nothing in the text: the caret goes back where it was.
  const options: HoldOptions = { ...asked, restoreCaret: true };
  const typingIn = document.activeElement;
  if (keyboardHeld() || !takesText(typingIn) || box.contains(typingIn)) return holdKeys(box, options);

  let releaseGate: (() => void) | null = holdOverlay(options.name ?? 'dialog');
  let release: (() => void) | null = null;
  const stop = () => {
    window.removeEventListener('keydown', onKey, true);
    window.removeEventListener('pointerdown', turn, true);
    window.removeEventListener('focusin', onFocus, true);
    window.removeEventListener('focusout', onFocusLeft, true);
    releaseGate?.();
    releaseGate = null;
  };
  function turn(): void {
    if (release || !releaseGate) return;
    stop();
    release = holdKeys(box, options);
  }
  function onKey(event: KeyboardEvent): void {
    if (event.isComposing || event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key !== 'Tab' && event.key !== 'Escape') return;
    if (event.target instanceof Node && box.contains(event.target)) return;
    if (
      event.key === 'Escape' &&
      (event.target instanceof HTMLInputElement || event.target instanceof HTMLTextAreaElement)
    ) {
      // A field's own Escape goes first (a name field in the tree cancels,
      // a search closes): taking the focus from the field at once would make
      // it a leaving, and a name field commits the half-typed name on leaving.
      setTimeout(turn);
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    turn();
  }
  function onFocus(event: FocusEvent): void {
    if (!takesText(event.target)) turn();
  }
  function onFocusLeft(): void {
    // Focus that stays nowhere (the text's editor taken down and not built
    // again and focused within a frame or two): keys typed now would be lost.
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        const at = document.activeElement;
        if (at === null || at === document.body) turn();
      }),
    );
  }
  window.addEventListener('keydown', onKey, true);
  window.addEventListener('pointerdown', turn, true);
  window.addEventListener('focusin', onFocus, true);
  window.addEventListener('focusout', onFocusLeft, true);
  return () => {
    stop();
    release?.();
  };
}

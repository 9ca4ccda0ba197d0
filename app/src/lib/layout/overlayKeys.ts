// An overlay (a dialog, the palette) owns the keyboard while it is open. A
// key, a typed text or a paste whose target lies outside the topmost overlay
// goes nowhere (the keyboard moves into the overlay instead), so nothing
// typed lands in the chapter behind it; the focus cannot leave it. When it
// closes, the focus goes back to where it came from, or, when that is gone,
// to the writer's editor. While it holds the keyboard, the window's key
// commands wait too (see overlayGate).

import { holdOverlay } from './overlayGate';

/** The overlays holding the keyboard, the topmost last. */
const holders: HTMLElement[] = [];
/**
 * Per overlay, its place in the order the open ones opened: it only grows
 * while any is open, so one opened after another that closed meanwhile
 * still comes above every overlay still open.
 */
const opened = new WeakMap<HTMLElement, number>();
let lastOpened = 0;

const INPUT_EVENTS = [
  'keydown',
  'keypress',
  'keyup',
  'beforeinput',
  'input',
  'paste',
  'cut',
  'compositionstart',
] as const;

export interface HoldOptions {
  /** The overlay's name for the window's key gate ("dialog" when absent). */
  name?: string;
  /** Escape pressed while the keyboard was outside the overlay. */
  onEscape?: () => void;
  /** Where the focus goes on closing when the element it came from is gone. */
  fallback?: () => void;
  /** Runs once the overlay holds the keyboard. */
  onHold?: () => void;
  /**
   * Puts the caret back where it was in the element the focus returns to:
   * for a box that came on its own, whose closing leaves the text as it was.
   * An overlay that moves the caret itself (a heading jumped to) keeps where
   * it moved it.
   */
  restoreCaret?: boolean;
}

const escapes = new WeakMap<HTMLElement, () => void>();
/** Per overlay, the element inside it that last had the focus (its field, say). */
const focusedInside = new WeakMap<HTMLElement, HTMLElement>();

/** The topmost overlay when `target` lies outside it, else null. */
function topOutside(target: EventTarget | null): HTMLElement | null {
  const top = holders.at(-1);
  if (!top || !top.isConnected) return null;
  return target instanceof Node && top.contains(target) ? null : top;
}

/**
 * Brings the focus back into `top`: to the element inside it that had it
 * last, so that a focus taken from outside (an editor that focuses itself a
 * frame after its file loaded) does not leave the palette's field without
 * the keyboard; else to the overlay itself.
 */
function refocus(top: HTMLElement): void {
  const last = focusedInside.get(top);
  if (last && last.isConnected && top.contains(last)) last.focus();
  else top.focus();
}

function swallow(event: Event): void {
  const top = topOutside(event.target);
  if (!top) return;
  if (event.type !== 'input') event.preventDefault();
  event.stopImmediatePropagation();
  if (event instanceof KeyboardEvent && event.type === 'keydown' && event.key === 'Escape' && !event.isComposing)
    escapes.get(top)?.();
  if (!top.contains(document.activeElement)) refocus(top);
}

function keepFocus(event: FocusEvent): void {
  const top = holders.at(-1);
  if (!top || !top.isConnected) return;
  if (event.target instanceof HTMLElement && top.contains(event.target)) focusedInside.set(top, event.target);
  else refocus(top);
}

function listen(on: boolean): void {
  const change = on ? window.addEventListener.bind(window) : window.removeEventListener.bind(window);
  for (const type of INPUT_EVENTS) change(type, swallow, true);
  change('focusin', keepFocus as EventListener, true);
}

/**
 * The place of `box` in the order the overlays holding the keyboard opened,
 * 1 and up (0 when it holds none): a box drawn at this height shows above
 * the ones opened before it, whatever their places in the page.
 */
export function overlayDepth(box: HTMLElement): number {
  return holders.includes(box) ? (opened.get(box) ?? 0) : 0;
}

/** Where overlays holding the keyboard are drawn: above menus and panels. */
const OVERLAY_LAYER = 100;

/**
 * Where the window's short messages are drawn: above every overlay, so one
 * that comes while a screen or a box is open (the copy Keep Mine made, a
 * failed save) is read, not hidden under it until it goes. A message takes
 * no keys: the overlay keeps the keyboard.
 */
export const NOTICE_LAYER = 1_000_000;

/**
 * The stacking height (a z-index) for an overlay holding the keyboard: the
 * newest above every other, so the one that takes the keys is the one seen.
 */
export function overlayLayer(box: HTMLElement): number {
  return OVERLAY_LAYER + overlayDepth(box);
}

/** Whether an overlay holds the keyboard now. */
export function keyboardHeld(): boolean {
  return holders.length > 0;
}

/**
 * Holds the keyboard in `box` until the returned function is called; the box
 * takes the focus at once. Overlays stack: only the topmost holds.
 */
export function holdKeys(box: HTMLElement, options: HoldOptions = {}): () => void {
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  // Where the caret was in it: an editor focused again without it puts the
  // caret at its start, where the next letter typed would go.
  const selection = document.getSelection();
  const caret = options.restoreCaret && selection?.rangeCount ? selection.getRangeAt(0).cloneRange() : null;
  if (holders.length === 0) {
    listen(true);
    lastOpened = 0;
  }
  holders.push(box);
  opened.set(box, ++lastOpened);
  if (options.onEscape) escapes.set(box, options.onEscape);
  if (!box.contains(document.activeElement)) box.focus();
  const releaseGate = holdOverlay(options.name ?? 'dialog');
  options.onHold?.();
  return () => {
    const at = holders.indexOf(box);
    if (at === -1) return;
    holders.splice(at, 1);
    releaseGate();
    if (holders.length === 0) listen(false);
    // The focus goes back unless it has moved on meanwhile (a command that
    // opened another overlay or focused a field of its own).
    const current = document.activeElement;
    const stillOurs = current === null || current === document.body || box.contains(current) || !current.isConnected;
    if (!stillOurs) return;
    // A box closing over another gives the keyboard, visibly, to the one
    // below, where it was before.
    const below = holders.at(-1);
    if (below) {
      if (below.isConnected) refocus(below);
      return;
    }
    if (previous && previous !== document.body && previous.isConnected && !box.contains(previous)) {
      previous.focus();
      if (caret && previous.contains(caret.startContainer) && previous.contains(caret.endContainer)) {
        selection?.removeAllRanges();
        selection?.addRange(caret);
      }
    } else options.fallback?.();
  };
}

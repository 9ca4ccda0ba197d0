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

interface HoldOptions {
  /** The overlay's name for the window's key gate ("dialog" when absent). */
  name?: string;
  /** Escape pressed while the keyboard was outside the overlay. */
  onEscape?: () => void;
  /** Where the focus goes on closing when the element it came from is gone. */
  fallback?: () => void;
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
 * The place of `box` among the overlays holding the keyboard, 1 for the one
 * opened first (0 when it holds none): a box drawn at this height shows above
 * the ones opened before it, whatever their places in the page.
 */
export function overlayDepth(box: HTMLElement): number {
  return holders.indexOf(box) + 1;
}

/**
 * Holds the keyboard in `box` until the returned function is called; the box
 * takes the focus at once. Overlays stack: only the topmost holds.
 */
export function holdKeys(box: HTMLElement, options: HoldOptions = {}): () => void {
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  if (holders.length === 0) listen(true);
  holders.push(box);
  if (options.onEscape) escapes.set(box, options.onEscape);
  if (!box.contains(document.activeElement)) box.focus();
  const releaseGate = holdOverlay(options.name ?? 'dialog');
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
    if (!stillOurs || holders.length > 0) return;
    if (previous && previous !== document.body && previous.isConnected && !box.contains(previous)) previous.focus();
    else options.fallback?.();
  };
}

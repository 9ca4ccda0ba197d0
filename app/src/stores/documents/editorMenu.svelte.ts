import type { EditorView } from '@codemirror/view';

import { isMenuKey, type TextRange } from '../../lib/editor/menuKey';
import { pagePoint, type Point } from '../../lib/layout/menuPlacement';
import type { EditorPanes } from './editorPanes.svelte';
import type { PaneId } from './tabs.svelte';

/** An open editor menu: where it stands (page units), the editor it acts on and that editor's selection when it opened. */
export interface OpenEditorMenu extends Point {
  view: EditorView;
  range: TextRange;
}

const PANES: readonly PaneId[] = ['pane-1', 'pane-2'];

/** The pane editor whose text area holds `target`, if any. */
function paneViewHolding(editorPanes: EditorPanes, target: EventTarget | null): EditorView | null {
  if (!(target instanceof Node)) return null;
  for (const pane of PANES) {
    const view = editorPanes.editor(pane)?.view() as EditorView | null | undefined;
    if (view?.scrollDOM.contains(target)) return view;
  }
  return null;
}

/**
 * The editor's context menu, one per window: a right click in a pane's text,
 * or the Menu key or Shift+F10 there, opens it. Other editors (the draft
 * note, text fields) keep the web view's own menu.
 */
export class EditorMenu {
  current = $state.raw<OpenEditorMenu | null>(null);
  readonly #panes: EditorPanes;
  readonly #ui: { readonly zoomLevel: number };

  constructor(panes: EditorPanes, ui: { readonly zoomLevel: number }) {
    this.#panes = panes;
    this.#ui = ui;
  }

  get isOpen(): boolean {
    return this.current !== null;
  }

  /** A right click: opens the menu at the pointer when it is in a pane's text; whether it did. */
  openFromPointer = (event: MouseEvent): boolean => {
    if (event.defaultPrevented) return false;
    const view = paneViewHolding(this.#panes, event.target);
    if (!view) return false;
    event.preventDefault();
    this.#open(view, pagePoint(event.clientX, event.clientY, this.#ui.zoomLevel));
    return true;
  };

  /** The Menu key or Shift+F10 in a pane's text: opens the menu under the cursor. */
  openFromKey = (event: KeyboardEvent): void => {
    if (event.defaultPrevented || event.isComposing || !isMenuKey(event)) return;
    const view = paneViewHolding(this.#panes, event.target);
    if (!view) return;
    event.preventDefault();
    const caret = view.coordsAtPos(view.state.selection.main.head);
    const box = view.contentDOM.getBoundingClientRect();
    this.#open(view, pagePoint(caret?.left ?? box.left, caret?.bottom ?? box.top, this.#ui.zoomLevel));
  };

  close = (): void => {
    this.current = null;
  };

  #open(view: EditorView, at: Point): void {
    const { from, to } = view.state.selection.main;
    this.current = { ...at, view, range: { from, to } };
  }
}

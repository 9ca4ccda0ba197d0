// The editor's find bar, its commands and the highlighting of the selection's
// other occurrences, fetched when the writer first uses one of them rather
// than with the editor. The keys are bound from the start: a key pressed
// before the code is there claims the key press and runs its command as soon
// as the code arrives, as the loaded command would have run it.
import { Compartment, type Extension } from '@codemirror/state';
import { ViewPlugin, type Command, type EditorView, type KeyBinding, type ViewUpdate } from '@codemirror/view';

type SearchModule = typeof import('@codemirror/search');
type SearchQuery = import('@codemirror/search').SearchQuery;

let search: SearchModule | null = null;
let searchLoading: Promise<SearchModule> | null = null;

/** Loads the search package (once; later calls share the load). */
export function loadSearch(): Promise<SearchModule> {
  searchLoading ??= import('@codemirror/search').then((module) => (search = module));
  return searchLoading;
}

/** Whether the search package is there (a test's view of the load). */
export function searchLoaded(): boolean {
  return search !== null;
}

/**
 * A command of the search package: run at once when it is there, else run
 * when it arrives, the key press taken meanwhile. `before` answers for the
 * command while the package is not there yet when the answer is known
 * without it (nothing to close, nothing selected), so that such a key goes on
 * to whatever else handles it, as it did.
 */
function searchCommand(pick: (module: SearchModule) => Command, before?: (view: EditorView) => boolean): Command {
  return (view) => {
    if (search) return pick(search)(view);
    if (before && !before(view)) return false;
    void loadSearch().then((module) => pick(module)(view));
    return true;
  };
}

/** Mod-f: opens the find bar, or closes it when it is open. */
export const toggleSearch: Command = searchCommand(
  (module) => (view) =>
    module.searchPanelOpen(view.state) ? module.closeSearchPanel(view) : module.openSearchPanel(view),
);

/**
 * The search package's keys (`searchKeymap`), with Mod-f opening and closing
 * the find bar. Each runs the package's own command; until the package is
 * there the find bar cannot be open, so Escape is not taken, and selecting
 * every occurrence is not taken without a selection.
 */
export const searchKeys: readonly KeyBinding[] = [
  { key: 'Mod-f', run: toggleSearch, scope: 'editor search-panel' },
  {
    key: 'F3',
    run: searchCommand((m) => m.findNext),
    shift: searchCommand((m) => m.findPrevious),
    scope: 'editor search-panel',
    preventDefault: true,
  },
  {
    key: 'Mod-g',
    run: searchCommand((m) => m.findNext),
    shift: searchCommand((m) => m.findPrevious),
    scope: 'editor search-panel',
    preventDefault: true,
  },
  {
    key: 'Escape',
    run: searchCommand(
      (m) => m.closeSearchPanel,
      () => false,
    ),
    scope: 'editor search-panel',
  },
  {
    key: 'Mod-Shift-l',
    run: searchCommand(
      (m) => m.selectSelectionMatches,
      (view) => view.state.selection.ranges.length === 1 && !view.state.selection.main.empty,
    ),
  },
  { key: 'Mod-Alt-g', run: searchCommand((m) => m.gotoLine) },
  { key: 'Mod-d', run: searchCommand((m) => m.selectNextOccurrence), preventDefault: true },
];

/** Holds the highlighting of the selection's other occurrences, or nothing when it is off. */
export const highlightMatchesCompartment = new Compartment();

/**
 * Stands for the highlighting until the package is there: it draws nothing
 * (there is nothing to draw while the selection is empty) and, once a
 * selection the highlighting would look at is made, fetches the package and
 * puts the package's own highlighting in its place.
 */
const highlightOnFirstSelection: Extension = ViewPlugin.define((view) => {
  let asked = false;
  const check = (v: EditorView) => {
    const { ranges, main } = v.state.selection;
    if (asked || ranges.length > 1 || main.empty) return;
    asked = true;
    void loadSearch().then((module) => {
      if (highlightMatchesCompartment.get(v.state) !== highlightOnFirstSelection) return;
      v.dispatch({ effects: highlightMatchesCompartment.reconfigure(module.highlightSelectionMatches()) });
    });
  };
  check(view);
  return {
    update(update: ViewUpdate) {
      if (update.selectionSet) check(update.view);
    },
  };
});

/** The highlighting of the selection's other occurrences, fetched on the first selection. */
export function selectionMatches(): Extension {
  return search ? search.highlightSelectionMatches() : highlightOnFirstSelection;
}

/** The find bar as the writer left it: what it searches for, and where the keyboard was in it. */
export interface FindBar {
  readonly query: SearchQuery;
  /**
   * Where the keyboard was in the bar (the search or replace field, a box, a
   * button, by its place among them) and a field's selection; null when it
   * was not in the bar.
   */
  readonly focus: { readonly index: number; readonly start: number | null; readonly end: number | null } | null;
}

const barControls = (view: EditorView) => [
  ...view.dom.querySelectorAll<HTMLInputElement | HTMLButtonElement>('.cm-search input, .cm-search button'),
];
const searchField = (view: EditorView) => view.dom.querySelector<HTMLInputElement>('.cm-search [main-field]');

/** The view's find bar, or null when it is closed. */
export function findBarOf(view: EditorView): FindBar | null {
  if (!search?.searchPanelOpen(view.state)) return null;
  const at = view.root.activeElement;
  const index = barControls(view).findIndex((control) => control === at);
  const control = index < 0 ? null : barControls(view)[index];
  const text = control instanceof HTMLInputElement && control.type !== 'checkbox' ? control : null;
  return {
    query: search.getSearchQuery(view.state),
    focus: control ? { index, start: text?.selectionStart ?? null, end: text?.selectionEnd ?? null } : null,
  };
}

/**
 * Opens the find bar of a view built anew (its file reloaded from disk) as
 * the old view had it. The bar takes the keyboard only if it had it, in the
 * same field with its caret where it was, so the next letter typed goes on
 * with the query (or the replacement) instead of replacing it; otherwise the
 * keyboard stays where it is.
 */
export function reopenFindBar(view: EditorView, bar: FindBar): void {
  if (!search) return;
  const at = view.root.activeElement as HTMLElement | null;
  search.openSearchPanel(view);
  view.dispatch({ effects: search.setSearchQuery.of(bar.query) });
  const field = searchField(view);
  if (bar.focus) {
    const control = barControls(view)[bar.focus.index] ?? field;
    control?.focus({ preventScroll: true });
    if (control instanceof HTMLInputElement && bar.focus.start !== null && bar.focus.end !== null) {
      control.setSelectionRange(bar.focus.start, bar.focus.end);
    }
  } else if (at && at !== document.body && at.isConnected) {
    at.focus({ preventScroll: true });
  } else if (field && view.root.activeElement === field) {
    field.blur();
  }
}

/** Whether the keyboard is in the view's find bar. */
export function findBarFocused(view: EditorView): boolean {
  return barControls(view).some((control) => control === view.root.activeElement);
}

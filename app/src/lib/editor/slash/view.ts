// The slash menu's list, its keys and its placement.
import { Prec, type Extension } from '@codemirror/state';
import { EditorView, ViewPlugin, keymap, type ViewUpdate } from '@codemirror/view';
import { t } from '../../i18n';
import type { SlashItem } from './items';
import { applySlashItem, closeSlash, filteredItems, moveSlash, slashInput, slashState } from './state';

const WIDTH = 280;
const MAX_HEIGHT = 320;
const GAP = 6;
const MARGIN = 8;
const PLACE_RETRIES = 5;

const ICONS: Record<string, string> = {
  heading1: 'H1',
  heading2: 'H2',
  heading3: 'H3',
  bulletList: '•',
  numberedList: '1.',
  taskList: '☑',
  codeBlock: '</>',
  quote: '❝',
  divider: '—',
  image: '▣',
  table: '▦',
  math: 'Σ',
  callout: '💡',
};

function apply(view: EditorView, item?: SlashItem): boolean {
  const s = view.state.field(slashState, false);
  if (!s) return false;
  const chosen = item ?? filteredItems(view.state, s)[s.active];
  if (chosen) view.dispatch(applySlashItem(view.state, s, chosen));
  return true;
}

const keys = Prec.highest(
  keymap.of([
    {
      key: 'ArrowDown',
      run: (v) => !!v.state.field(slashState, false) && (v.dispatch({ effects: moveSlash.of(1) }), true),
    },
    {
      key: 'ArrowUp',
      run: (v) => !!v.state.field(slashState, false) && (v.dispatch({ effects: moveSlash.of(-1) }), true),
    },
    { key: 'Enter', run: (v) => apply(v) },
    { key: 'Tab', run: (v) => apply(v) },
    {
      key: 'Escape',
      run: (v) => !!v.state.field(slashState, false) && (v.dispatch({ effects: closeSlash.of(null) }), true),
    },
    {
      key: 'Backspace',
      run: (v) => {
        const s = v.state.field(slashState, false);
        if (s && v.state.selection.main.head <= s.pos + 1) v.dispatch({ effects: closeSlash.of(null) });
        return false;
      },
    },
  ]),
);

/** Where the list goes: below the slash when it fits, else above, else the roomier side. */
export function placeMenu(
  anchor: { left: number; top: number; bottom: number },
  height: number,
  win: { width: number; height: number },
): { left: number; top: number } {
  const below = anchor.bottom + GAP;
  const above = anchor.top - GAP - height;
  let top: number;
  if (below + height <= win.height - MARGIN) top = below;
  else if (above >= MARGIN) top = above;
  else top = win.height - anchor.bottom > anchor.top ? below : above;
  top = Math.max(MARGIN, Math.min(top, win.height - MARGIN - height));
  const left = Math.max(MARGIN, Math.min(anchor.left, win.width - MARGIN - WIDTH));
  return { left, top };
}

class MenuView {
  dom: HTMLElement | null = null;
  private tries = 0;
  private frame = 0;
  constructor(readonly view: EditorView) {
    this.sync();
  }
  update(u: ViewUpdate) {
    if (u.startState.field(slashState, false) !== u.state.field(slashState, false) || u.geometryChanged) this.sync();
  }
  private sync() {
    const s = this.view.state.field(slashState, false);
    if (!s) return this.remove();
    const items = filteredItems(this.view.state, s);
    if (!this.dom) {
      this.dom = document.createElement('div');
      this.dom.className = 'cm-slash-menu';
      this.dom.setAttribute('role', 'listbox');
      Object.assign(this.dom.style, {
        position: 'fixed',
        width: `${WIDTH}px`,
        maxHeight: `${MAX_HEIGHT}px`,
        overflowY: 'auto',
        visibility: 'hidden',
      });
      document.body.append(this.dom);
      this.tries = 0;
    }
    this.dom.replaceChildren();
    if (items.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'cm-slash-menu-empty';
      empty.textContent = t('slash.noResults');
      this.dom.append(empty);
    }
    items.forEach((item, i) => {
      const row = document.createElement('div');
      row.className = `cm-slash-menu-item${i === s.active ? ' cm-slash-menu-item-selected' : ''}`;
      row.setAttribute('role', 'option');
      row.setAttribute('aria-selected', String(i === s.active));
      const icon = document.createElement('span');
      icon.className = 'cm-slash-menu-icon';
      icon.textContent = ICONS[item.id] ?? '';
      const label = document.createElement('span');
      label.className = 'cm-slash-menu-label';
      label.textContent = item.label;
      const desc = document.createElement('span');
      desc.className = 'cm-slash-menu-desc';
      desc.textContent = item.description;
      row.append(icon, label, desc);
      row.addEventListener('mouseenter', () => {
        const cur = this.view.state.field(slashState, false);
        if (cur && cur.active !== i) this.view.dispatch({ effects: moveSlash.of(i - cur.active) });
      });
      row.addEventListener('mousedown', (e) => {
        e.preventDefault();
        apply(this.view, item);
      });
      this.dom?.append(row);
    });
    this.place(s.pos);
  }
  // Layout may only be read in a measure phase, never inside an update.
  private place(pos: number) {
    this.view.requestMeasure({
      key: this,
      read: (view) => view.coordsAtPos(pos) ?? (pos > 0 ? view.coordsAtPos(pos - 1) : null),
      write: (coords) => {
        const dom = this.dom;
        if (!dom) return;
        if (!coords) {
          if (this.tries++ < PLACE_RETRIES) this.frame = requestAnimationFrame(() => this.place(pos));
          return;
        }
        const { left, top } = placeMenu(coords, Math.min(MAX_HEIGHT, dom.offsetHeight || MAX_HEIGHT), {
          width: window.innerWidth,
          height: window.innerHeight,
        });
        dom.style.left = `${left}px`;
        dom.style.top = `${top}px`;
        dom.style.visibility = 'visible';
      },
    });
  }
  private remove() {
    cancelAnimationFrame(this.frame);
    this.dom?.remove();
    this.dom = null;
  }
  destroy() {
    this.remove();
  }
}

export function slashMenu(): Extension {
  return [
    slashState,
    keys,
    EditorView.inputHandler.of((view, from, to, text) => {
      const spec = slashInput(view.state, from, to, text);
      if (!spec) return false;
      view.dispatch(spec);
      return true;
    }),
    ViewPlugin.fromClass(MenuView),
  ];
}

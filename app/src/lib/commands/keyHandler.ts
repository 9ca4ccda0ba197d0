// The page-wide key handler: a few fixed keys first, then the shortcut table.

import { menuKey } from './appCommands';
import { matchesShortcut, type KeyPress } from './shortcuts';

export interface KeyHandlerContext {
  execute(id: string): void;
  /** The binding the writer uses now for `id`. */
  shortcut(id: string): string;
  /** The table's ids in matching order. */
  ids: readonly string[];
  save(): void;
  cycleTab(step: 1 | -1): void;
  zenMode(): boolean;
  leaveZen(): void;
  zoomIn(): void;
  zoomOut(): void;
  resetZoom(): void;
  /** Opens the n-th recent project (1-based) when it exists and is not the open one; whether it did. */
  openRecent(n: number): boolean;
  /** Whether an open overlay (the mind map) answers this key itself; the page then leaves it alone. */
  overlayOwns?(event: KeyPress): boolean;
}

export type KeyEvent = KeyPress & Pick<KeyboardEvent, 'preventDefault'>;

/**
 * Handles one key press that reached the window. New Window and project
 * search go through the registry like every other command, so a press that
 * the native menu's accelerator also answers acts once.
 */
export function handleWindowKey(event: KeyEvent, ctx: KeyHandlerContext): void {
  if (ctx.overlayOwns?.(event)) return;
  const cmd = event.metaKey || event.ctrlKey;
  const act = (action: () => void) => {
    event.preventDefault();
    action();
  };
  if (matchesShortcut(event, menuKey('new-window'))) return act(() => ctx.execute('new-window'));
  if (cmd && !event.shiftKey && !event.altKey && event.key === 's') return act(ctx.save);
  if (matchesShortcut(event, menuKey('project-search'))) return act(() => ctx.execute('project-search'));
  if (event.ctrlKey && !event.metaKey && !event.altKey && event.key === 'Tab')
    return act(() => ctx.cycleTab(event.shiftKey ? -1 : 1));
  if (event.key === 'Escape' && ctx.zenMode()) return act(ctx.leaveZen);
  if (cmd && !event.altKey && !event.shiftKey) {
    if (event.key === '=' || event.key === '+') return act(ctx.zoomIn);
    if (event.key === '-') return act(ctx.zoomOut);
    if (event.key === '0') return act(ctx.resetZoom);
    if (/^[1-9]$/.test(event.key)) {
      // Taken or not, the digit goes no further down the table.
      if (ctx.openRecent(Number(event.key))) event.preventDefault();
      return;
    }
  }
  for (const id of ctx.ids) {
    if (!matchesShortcut(event, ctx.shortcut(id))) continue;
    return act(() => ctx.execute(id));
  }
}

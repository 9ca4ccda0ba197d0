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
  /**
   * Whether an open overlay holds the keys, so that the window's action does
   * not run behind it: `action` is the command id, or "save", "cycle-tab",
   * "leave-zen", "zoom-in", "zoom-out", "reset-zoom" or "open-recent".
   */
  overlayHolds?(action: string): boolean;
}

export type KeyEvent = KeyPress & Pick<KeyboardEvent, 'preventDefault'>;

/** What a key press asks of the window, named for the overlay gate. */
interface WindowKeyAction {
  id: string;
  /** Runs it; false when it did nothing and the key goes on (a recent project that is missing). */
  run(): boolean | void;
}

function windowKeyAction(event: KeyEvent, ctx: KeyHandlerContext): WindowKeyAction | null {
  const cmd = event.metaKey || event.ctrlKey;
  const command = (id: string): WindowKeyAction => ({ id, run: () => ctx.execute(id) });
  if (matchesShortcut(event, menuKey('new-window'))) return command('new-window');
  if (cmd && !event.shiftKey && !event.altKey && event.key === 's') return { id: 'save', run: ctx.save };
  if (matchesShortcut(event, menuKey('project-search'))) return command('project-search');
  if (event.ctrlKey && !event.metaKey && !event.altKey && event.key === 'Tab')
    return { id: 'cycle-tab', run: () => ctx.cycleTab(event.shiftKey ? -1 : 1) };
  if (event.key === 'Escape' && ctx.zenMode()) return { id: 'leave-zen', run: ctx.leaveZen };
  if (cmd && !event.altKey && !event.shiftKey) {
    if (event.key === '=' || event.key === '+') return { id: 'zoom-in', run: ctx.zoomIn };
    if (event.key === '-') return { id: 'zoom-out', run: ctx.zoomOut };
    if (event.key === '0') return { id: 'reset-zoom', run: ctx.resetZoom };
    // Taken or not, the digit goes no further down the table.
    if (/^[1-9]$/.test(event.key)) return { id: 'open-recent', run: () => ctx.openRecent(Number(event.key)) };
  }
  for (const id of ctx.ids) if (matchesShortcut(event, ctx.shortcut(id))) return command(id);
  return null;
}

/**
 * Handles one key press that reached the window. New Window and project
 * search go through the registry like every other command, so a press that
 * the native menu's accelerator also answers acts once. Nothing runs behind
 * an open overlay but its own command.
 */
export function handleWindowKey(event: KeyEvent, ctx: KeyHandlerContext): void {
  const action = windowKeyAction(event, ctx);
  if (!action) return;
  if (ctx.overlayHolds?.(action.id)) {
    // Held, the key does nothing, in the overlay's fields either (as when it
    // acts: a text field's input method would take it as its own). Escape is
    // the overlay's way out; a digit is taken only when it opens a project.
    if (action.id !== 'leave-zen' && action.id !== 'open-recent') event.preventDefault();
    return;
  }
  if (action.id === 'open-recent') {
    if (action.run()) event.preventDefault();
    return;
  }
  event.preventDefault();
  action.run();
}

// What the window watches for on every key, apart from the menu itself
// (contextMenu.ts), which loads with the menu on first use.

/** The keys that open a context menu from the keyboard: the Menu key, and Shift+F10. */
export function isMenuKey(event: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'altKey' | 'metaKey'>): boolean {
  if (event.ctrlKey || event.altKey || event.metaKey) return false;
  return (event.key === 'ContextMenu' && !event.shiftKey) || (event.key === 'F10' && event.shiftKey);
}

export interface TextRange {
  from: number;
  to: number;
}

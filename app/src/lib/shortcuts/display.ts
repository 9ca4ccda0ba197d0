// Shortcut texts ("Cmd+Shift+P") as the page shows them on this platform.

const KEY_NAMES: Record<string, string> = {
  Space: '␣',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  Escape: 'Esc',
};

/** The first of the fixed keys that open the recent projects (Cmd+1 to Cmd+9). */
export const SWITCH_PROJECT_SHORTCUT = 'Cmd+1';

/** Whether the web view reports an Apple platform. */
export function isApplePlatform(
  userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent,
): boolean {
  return /mac|iphone|ipad|ipod/i.test(userAgent);
}

/** A shortcut text's modifiers (lower case) and its key; "Cmd++" names the plus key. */
export function splitShortcut(text: string): { mods: Set<string>; key: string } {
  const parts = text.split('+');
  let key = parts.pop() ?? '';
  // The plus key leaves an empty part before the empty key.
  if (key === '' && parts.at(-1) === '') {
    parts.pop();
    key = '+';
  }
  return { mods: new Set(parts.map((p) => p.toLowerCase())), key };
}

/** "Cmd+Shift+B" as "Ctrl+Shift+B", or as "⇧⌘B" on Apple platforms. */
export function displayShortcut(text: string, apple: boolean = isApplePlatform()): string {
  if (text === '') return '';
  const { mods, key } = splitShortcut(text);
  const shownKey = KEY_NAMES[key] ?? key;
  if (apple) {
    const symbols = [
      ['ctrl', '⌃'],
      ['alt', '⌥'],
      ['shift', '⇧'],
      ['cmd', '⌘'],
    ]
      .filter(([name]) => mods.has(name))
      .map(([, symbol]) => symbol);
    return symbols.join('') + shownKey;
  }
  const named: string[] = [];
  if (mods.has('cmd') || mods.has('ctrl')) named.push('Ctrl');
  if (mods.has('alt')) named.push('Alt');
  if (mods.has('shift')) named.push('Shift');
  return [...named, shownKey].join('+');
}

// One vocabulary of actions for the palette, the key handler and the native menu.

/** An action the writer can run by id. */
export interface Command {
  id: string;
  label: string;
  secondaryLabel?: string;
  /** Asked each time, so a table loaded later still shows. */
  secondaryLabelFn?: () => string | undefined;
  /** Further words the palette finds it by (in every language), asked each time. */
  searchWordsFn?: () => string;
  shortcut: string;
  /** What it returns is neither awaited nor used. */
  handler: () => unknown;
}

/** A key press can reach the page and the native menu's accelerator; both ask within this window. */
export const DEDUPE_MS = 50;

export class CommandRegistry {
  commands = $state<Command[]>([]);
  readonly lastExecuted = new Map<string, number>();
  readonly #now: () => number;

  constructor(now: () => number = () => Date.now()) {
    this.#now = now;
  }

  /** The first registration of an id wins; later ones are ignored. */
  register(command: Command): void {
    if (this.commands.some((c) => c.id === command.id)) return;
    this.commands.push(command);
  }

  /** Takes a command out (a plug-in switched off); an unknown id is no error. */
  unregister(id: string): void {
    const index = this.commands.findIndex((c) => c.id === id);
    if (index >= 0) this.commands.splice(index, 1);
  }

  find(id: string): Command | undefined {
    return this.commands.find((c) => c.id === id);
  }

  /**
   * Runs the command's handler unless the same id ran less than DEDUPE_MS ago.
   * The time is kept even for ids nobody registered, so the rule is the same
   * for every id the menu may send.
   */
  execute(id: string): void {
    const now = this.#now();
    const last = this.lastExecuted.get(id);
    if (last !== undefined && now - last < DEDUPE_MS) return;
    this.lastExecuted.set(id, now);
    const command = this.find(id);
    if (command) void command.handler();
  }

  /** Commands whose label, secondary label or search words hold `query` (lower case, not trimmed), in registration order. */
  search(query: string): Command[] {
    if (query.trim() === '') return [...this.commands];
    const needle = query.toLowerCase();
    return this.commands.filter((c) => {
      if (c.label.toLowerCase().includes(needle)) return true;
      if (secondaryLabel(c)?.toLowerCase().includes(needle)) return true;
      return c.searchWordsFn?.().toLowerCase().includes(needle) ?? false;
    });
  }

  _resetDedupe(): void {
    this.lastExecuted.clear();
  }
}

/** The smaller second line of a command in the palette, if any. */
export function secondaryLabel(command: Command): string | undefined {
  if (command.secondaryLabelFn) {
    const text = command.secondaryLabelFn();
    return text && text !== command.label ? text : undefined;
  }
  return command.secondaryLabel;
}

/** The window's one registry. */
export const commandRegistry = new CommandRegistry();

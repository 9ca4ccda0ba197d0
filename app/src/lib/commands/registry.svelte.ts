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

/**
 * The two ways one key press can reach the window: the page's own key
 * handler, and the native menu's accelerator (through the shell).
 */
export type CommandSource = 'key' | 'menu';

/**
 * How long after one of a key press's two copies the other may still come.
 * The menu's copy crosses the shell and can come later than the page's (or
 * first) by much more than a frame on a busy machine; a toggle that ran on
 * both would open and close at once.
 */
export const TWIN_MS = 1_000;

export class CommandRegistry {
  commands = $state<Command[]>([]);
  /** Per id, the runs whose copy from the other way has not come yet, oldest first. */
  readonly unanswered = new Map<string, { from: CommandSource; at: number }[]>();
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
   * Runs the command's handler, `from` the page's key handler or the native
   * menu, unless it is the other copy of a key press that already ran it:
   * a run of the same id that came the other way less than TWIN_MS ago and
   * has not met its copy yet. Each run meets at most one copy, so two
   * presses run twice whichever way their copies come. The runs are kept
   * even for ids nobody registered, so the rule is the same for every id
   * the menu may send.
   */
  execute(id: string, from: CommandSource): void {
    const now = this.#now();
    const runs = (this.unanswered.get(id) ?? []).filter((run) => now - run.at < TWIN_MS);
    const twin = runs.findIndex((run) => run.from !== from);
    this.unanswered.set(id, twin < 0 ? [...runs, { from, at: now }] : runs.filter((_, at) => at !== twin));
    if (twin < 0) void this.find(id)?.handler();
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
    this.unanswered.clear();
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

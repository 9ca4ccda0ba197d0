import { commandRegistry, type Command, type CommandRegistry } from './registry.svelte';

/** The command palette: open or not, its query and the highlighted row. */
export class PaletteState {
  open = $state(false);
  #query = $state('');
  #highlighted = $state(0);
  readonly #registry: CommandRegistry;

  constructor(registry: CommandRegistry = commandRegistry) {
    this.#registry = registry;
  }

  get query(): string {
    return this.#query;
  }
  /** A new query starts again at the first row. */
  set query(value: string) {
    this.#query = value;
    this.#highlighted = 0;
  }

  readonly #results = $derived.by(() => this.#registry.search(this.#query));

  get results(): Command[] {
    return this.#results;
  }

  /** The highlighted row, or -1 when the list is empty. */
  get highlighted(): number {
    return this.results.length === 0 ? -1 : Math.min(this.#highlighted, this.results.length - 1);
  }
  set highlighted(index: number) {
    this.#highlighted = Math.max(0, Math.min(index, this.results.length - 1));
  }

  toggle = (): void => {
    if (this.open) this.close();
    else this.show();
  };
  show = (): void => {
    this.query = '';
    this.open = true;
  };
  close = (): void => {
    this.open = false;
  };

  down = (): void => {
    this.highlighted = this.#highlighted + 1;
  };
  up = (): void => {
    this.highlighted = this.#highlighted - 1;
  };

  /** Runs the row's handler itself (not through the registry's repeat guard) and closes. */
  run = (index: number = this.highlighted): void => {
    const command = this.results[index];
    if (!command) return;
    try {
      void command.handler();
    } finally {
      this.close();
    }
  };
}

export const palette = new PaletteState();

// A list section of the global settings as the settings screen edits it
// (the image hosts, the publish channels): the section as stored, the copy
// of one entry open in the form, and the whole section sent back after
// every change.

import type { Result } from '../ipc/bindings';

/** A field of an entry's form. Secrets are typed into password fields; an optional field may be absent. */
export interface EntryField {
  key: string;
  labelKey: string;
  secret: boolean;
  optional?: boolean;
}

/** Where a section is read from and stored to (the back end's get and set commands). */
export interface SectionStorage<S> {
  load(): Promise<Result<S, string>>;
  save(section: S): Promise<Result<null, string>>;
}

/** An entry of a list section: a host or a channel. */
export interface ListEntry {
  id: string;
  name: string;
}

export interface SectionEditorOptions<S> {
  storage: SectionStorage<S>;
  /** The section before it is loaded, and what a loaded one lacks. */
  complete: (loaded: Partial<S> | null | undefined) => S;
  /** The text shown when a save fails ("Failed to save: …"). */
  saveFailed: (error: string) => string;
}

const message = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export class SectionEditor<S, E extends ListEntry> {
  section = $state.raw<S>() as S;
  loaded = $state(false);
  loadError = $state('');
  saveError = $state('');
  /** The copy of the entry in the form; null while no form is open. */
  editing = $state<E | null>(null);
  #pending: Promise<unknown> = Promise.resolve();

  constructor(private readonly options: SectionEditorOptions<S>) {
    this.section = options.complete(null);
  }

  async load(): Promise<void> {
    try {
      const result = await this.options.storage.load();
      if (result.status === 'ok') this.section = this.options.complete(result.data);
      else this.loadError = result.error;
    } catch (error) {
      this.loadError = message(error);
    }
    this.loaded = true;
  }

  /**
   * Stores the section that `update` makes of the current one. Changes are
   * stored one after another, each from the section the previous one left;
   * a failed save shows why and leaves the section as it was.
   */
  change(update: (section: S) => S): Promise<boolean> {
    const run = this.#pending.then(async () => {
      const next = update(this.section);
      let failure: string | null = null;
      try {
        const result = await this.options.storage.save(next);
        if (result.status === 'error') failure = result.error;
      } catch (error) {
        failure = message(error);
      }
      if (failure !== null) {
        this.saveError = this.options.saveFailed(failure);
        return false;
      }
      this.saveError = '';
      this.section = next;
      return true;
    });
    this.#pending = run;
    return run;
  }

  /** Opens the form on a copy of the entry: nothing is stored until it is saved. */
  edit(entry: E): void {
    this.editing = JSON.parse(JSON.stringify(entry)) as E;
  }

  cancel(): void {
    this.editing = null;
  }

  /** A field of the entry in the form; an absent one reads as empty. */
  value(key: string): string {
    const value = (this.editing as Record<string, unknown> | null)?.[key];
    return typeof value === 'string' ? value : '';
  }

  /** Writes a typed value as a string: a field typed into and cleared stays present, empty. */
  setValue(key: string, value: string): void {
    if (this.editing) (this.editing as Record<string, unknown>)[key] = value;
  }

  /**
   * Stores the section with the form's entry put in by `put`; the form closes
   * once it is stored. An entry `refuse` finds fault with (its message) is
   * not stored, and the form stays open with the message.
   */
  async saveEditing(
    put: (section: S, entry: E) => S,
    refuse: (entry: E) => string | null = () => null,
  ): Promise<boolean> {
    if (!this.editing) return false;
    const entry = $state.snapshot(this.editing) as E;
    const fault = refuse(entry);
    if (fault !== null) {
      this.saveError = fault;
      return false;
    }
    const stored = await this.change((section) => put(section, entry));
    if (stored) this.editing = null;
    return stored;
  }
}

/** A fresh id; crypto.randomUUID needs a secure context, which the page may lack. */
export function newEntryId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** The list with `entry` in place of the one of its id, or added at the end. */
export function putEntry<E extends ListEntry>(entries: readonly E[], entry: E): E[] {
  const index = entries.findIndex((e) => e.id === entry.id);
  if (index < 0) return [...entries, entry];
  return entries.map((e, i) => (i === index ? entry : e));
}

export function dropEntry<E extends ListEntry>(entries: readonly E[], id: string): E[] {
  return entries.filter((e) => e.id !== id);
}

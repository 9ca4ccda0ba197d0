// The settings screen's file-name template field: it keeps the writer's
// text until it is committed, and that text belongs to the folder whose
// template it started from.

/** Stores a template for the folder open now; throws with the message to show. */
export type CommitTemplate = (text: string) => Promise<void>;

export class TemplateField {
  /** The text in the field. */
  text = $state('');
  /** Why the last commit was refused, or null. */
  error = $state<string | null>(null);
  // The folder whose settings the text started from, and the template stored there then.
  #folder: string | null;
  #stored: string;
  readonly #commit: CommitTemplate;

  constructor(folder: string | null, stored: string, commit: CommitTemplate) {
    this.#folder = folder;
    this.#stored = stored;
    this.text = stored;
    this.#commit = commit;
  }

  /**
   * Follows the settings the window shows: another folder brings its own
   * template and drops any text typed for the one before; a changed template
   * of the same folder shows unless the writer is editing the field.
   */
  follow(folder: string | null, stored: string): void {
    if (folder !== this.#folder) {
      this.#folder = folder;
      this.#stored = stored;
      this.text = stored;
      this.error = null;
      return;
    }
    if (stored === this.#stored) return;
    const editing = this.text !== this.#stored;
    this.#stored = stored;
    if (!editing) {
      this.text = stored;
      this.error = null;
    }
  }

  /**
   * Stores the text as the template of `folder`, the folder the window has
   * now. Text typed for another folder (the window has switched, or is
   * switching) is dropped, never written there.
   */
  async commit(folder: string | null): Promise<void> {
    if (folder !== this.#folder) {
      this.text = this.#stored;
      this.error = null;
      return;
    }
    const text = this.text;
    if (text === this.#stored && this.error === null) return;
    try {
      await this.#commit(text);
      if (folder === this.#folder) {
        this.#stored = text;
        this.error = null;
      }
    } catch (error) {
      if (folder === this.#folder) this.error = error instanceof Error ? error.message : String(error);
    }
  }
}

// The Pandoc block of the settings: which Pandoc exports run (its version
// and where it was found) and the writer's own choice of program, stored in
// the global settings; an empty choice goes back to finding it by itself.

import type { PandocStatus, Result } from '../ipc/bindings';

export interface PandocSettingBackend {
  checkPandoc(): Promise<Result<PandocStatus, string>>;
  setPandocPath(path: string | null): Promise<Result<null, string>>;
}

export class PandocSetting {
  /** Null while Pandoc is being looked for. */
  status = $state.raw<PandocStatus | null>(null);
  /** Why Pandoc could not be looked for (the system's words), when the check failed. */
  problem = $state<string | null>(null);
  path = $state('');
  saving = $state(false);
  error = $state('');

  readonly #backend: PandocSettingBackend;

  constructor(backend: PandocSettingBackend) {
    this.#backend = backend;
  }

  /** Looks for Pandoc again; the field shows the stored choice. */
  async load(): Promise<void> {
    await this.#check();
    this.path = this.status?.override_path ?? '';
  }

  /** Stores the field (blank clears the choice), then looks again. */
  async save(): Promise<void> {
    if (this.saving) return;
    this.saving = true;
    this.error = '';
    try {
      const text = this.path.trim();
      const stored = await this.#backend.setPandocPath(text === '' ? null : text);
      if (stored.status === 'error') {
        this.error = stored.error;
        return;
      }
      this.path = text;
      await this.#check();
    } finally {
      this.saving = false;
    }
  }

  async clear(): Promise<void> {
    this.path = '';
    await this.save();
  }

  /** The stored choice does not run: the Pandoc in use is another one, or none. */
  get overrideUnused(): boolean {
    const status = this.status;
    return !!status?.override_path && status.resolved_path !== status.override_path;
  }

  async #check(): Promise<void> {
    const result = await this.#backend.checkPandoc();
    this.status = result.status === 'ok' ? result.data : { available: false, version: null };
    this.problem = result.status === 'ok' ? null : result.error;
  }
}

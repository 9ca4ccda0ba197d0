// The templates section of the settings: the user's own project templates,
// deleting them, saving the open project as one and importing one from a zip.

import { t } from '../i18n';
import type { Result, TemplateInfo } from '../ipc/bindings';
import { describeTemplateFailure } from './templateFailure';

export interface UserTemplatesBackend {
  listTemplates(): Promise<Result<TemplateInfo[], string>>;
  deleteTemplate(templateId: string): Promise<Result<null, string>>;
  saveProjectAsTemplate(projectDir: string, templateName: string): Promise<Result<TemplateInfo, string>>;
  importTemplateZip(zipPath: string): Promise<Result<TemplateInfo, string>>;
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export class UserTemplates {
  templates = $state.raw<TemplateInfo[]>([]);
  loaded = $state(false);
  saving = $state(false);
  importing = $state(false);
  name = $state('');
  /** One line for the failures of saving, importing and deleting: the back end's text. */
  error = $state('');
  /** The back end's text of the last listing, when it failed. */
  listError = $state('');
  /** The name typed for the save that failed: an id it cannot give is said of it. */
  #failedName: string | undefined;
  /** The template whose deletion is being confirmed. */
  confirmingDelete = $state<string | null>(null);
  readonly #backend: UserTemplatesBackend;

  constructor(backend: UserTemplatesBackend) {
    this.#backend = backend;
  }

  /** The failure of the last save, import or delete in the interface's language; '' when there is none. */
  get failure(): string {
    return this.error && describeTemplateFailure(this.error, undefined, this.#failedName);
  }

  /** Why the list could not be read, in the interface's language; '' when it was. */
  get listFailure(): string {
    return this.listError && t('template.listFailed', { detail: describeTemplateFailure(this.listError) });
  }

  /** Lists the user's templates; a failure keeps the last list and is told. */
  async load(): Promise<void> {
    try {
      const listed = await this.#backend.listTemplates();
      if (listed.status === 'ok') this.templates = listed.data.filter((template) => !template.builtin);
      this.listError = listed.status === 'ok' ? '' : listed.error;
    } catch (error) {
      this.listError = messageOf(error);
    } finally {
      this.loaded = true;
    }
  }

  /** Deleting is permanent: it is asked first, and only `remove` of the template asked about deletes. */
  askDelete(id: string): void {
    this.confirmingDelete = id;
  }

  cancelDelete(): void {
    this.confirmingDelete = null;
  }

  async remove(id: string): Promise<void> {
    if (this.confirmingDelete !== id) return;
    this.error = '';
    this.#failedName = undefined;
    try {
      const answer = await this.#backend.deleteTemplate(id);
      if (answer.status === 'error') this.error = answer.error;
      else this.confirmingDelete = null;
    } catch (error) {
      this.error = messageOf(error);
    }
    await this.load();
  }

  get canSave(): boolean {
    return !this.saving && this.name.trim() !== '';
  }

  async save(projectDir: string): Promise<boolean> {
    if (!this.canSave) return false;
    const name = this.name.trim();
    return this.#run(
      'saving',
      () => this.#backend.saveProjectAsTemplate(projectDir, name),
      () => (this.name = ''),
      name,
    );
  }

  async importZip(zipPath: string): Promise<boolean> {
    return this.#run('importing', () => this.#backend.importTemplateZip(zipPath));
  }

  async #run(
    flag: 'saving' | 'importing',
    call: () => Promise<Result<TemplateInfo, string>>,
    done?: () => void,
    name?: string,
  ): Promise<boolean> {
    this[flag] = true;
    this.error = '';
    this.#failedName = name;
    try {
      const answer = await call();
      if (answer.status === 'error') {
        this.error = answer.error;
        return false;
      }
      done?.();
      await this.load();
      return true;
    } catch (error) {
      this.error = messageOf(error);
      return false;
    } finally {
      this[flag] = false;
    }
  }
}

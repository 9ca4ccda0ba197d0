// The new-project dialog's state and actions, without the dialog: the
// templates grouped by category, the name and location, and the creation.

import { t } from '../i18n';
import type { Result, TemplateInfo } from '../ipc/bindings';
import { describeTemplateFailure } from './templateFailure';

/** The commands the dialog calls. */
export interface NewProjectBackend {
  listTemplates(): Promise<Result<TemplateInfo[], string>>;
  createProjectFromTemplate(
    templateId: string,
    projectName: string,
    parentDir: string,
    locale: string,
  ): Promise<Result<string, string>>;
  defaultProjectLocation(): Promise<Result<string, string>>;
}

export interface NewProjectEnvironment {
  backend: NewProjectBackend;
  /** The interface's language: "en" or "zh-CN"; the starter files follow it. */
  locale(): string;
  /** Opens the new folder as this window's project. */
  openProject(path: string): Promise<unknown>;
  /** The dialog goes away. */
  close(): void;
}

/** The key a template is grouped under: its category, or "other" when it names none. */
export const categoryOf = (template: TemplateInfo): string => template.category || 'other';

/** The categories in the order their first templates come in the list, each with its templates. */
export function groupByCategory(templates: readonly TemplateInfo[]): Map<string, TemplateInfo[]> {
  const groups = new Map<string, TemplateInfo[]>();
  for (const template of templates) {
    const key = categoryOf(template);
    const group = groups.get(key);
    if (group) group.push(template);
    else groups.set(key, [template]);
  }
  return groups;
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export class NewProjectModel {
  templates = $state.raw<TemplateInfo[]>([]);
  selectedId = $state<string | null>(null);
  name = $state('My Project');
  location = $state('');
  /** The category shown; null shows them all. */
  category = $state<string | null>(null);
  creating = $state(false);
  /** Why the last creation (or choice of a folder) failed: the back end's text. */
  error = $state('');
  /** The back end's text of the last listing of the templates, when it failed. */
  listError = $state('');
  readonly #env: NewProjectEnvironment;

  constructor(env: NewProjectEnvironment, initialName = 'My Project') {
    this.#env = env;
    this.name = initialName;
  }

  /** The failure of the creation in the interface's language; '' when there is none. */
  get failure(): string {
    return this.error && describeTemplateFailure(this.error);
  }

  /** Why the templates could not be listed, in the interface's language; '' when they were. */
  get listFailure(): string {
    return this.listError && t('template.listFailed', { detail: describeTemplateFailure(this.listError) });
  }

  /** Fills the location and the templates; the first template is selected. A listing that fails is told. */
  async load(): Promise<void> {
    const [location, listed] = await Promise.all([
      this.#env.backend
        .defaultProjectLocation()
        .then((answer) => (answer.status === 'ok' ? answer.data : ''))
        .catch(() => ''),
      this.#env.backend
        .listTemplates()
        .catch((error: unknown) => ({ status: 'error' as const, error: messageOf(error) })),
    ]);
    if (this.location === '') this.location = location;
    if (listed.status === 'ok') {
      this.templates = listed.data;
      if (this.selectedId === null) this.selectedId = listed.data[0]?.id ?? null;
    }
    this.listError = listed.status === 'ok' ? '' : listed.error;
  }

  get groups(): Map<string, TemplateInfo[]> {
    return groupByCategory(this.templates);
  }

  /** The templates of the category shown. */
  get visible(): TemplateInfo[] {
    return this.category === null ? this.templates : (this.groups.get(this.category) ?? []);
  }

  get selected(): TemplateInfo | null {
    return this.templates.find((template) => template.id === this.selectedId) ?? null;
  }

  get canCreate(): boolean {
    return this.selected !== null && this.name.trim() !== '' && this.location.trim() !== '' && !this.creating;
  }

  /** Makes the project and opens it; a failure stays in `error` with the inputs kept. */
  async create(): Promise<boolean> {
    const template = this.selected;
    if (!this.canCreate || template === null) return false;
    this.creating = true;
    this.error = '';
    try {
      const made = await this.#env.backend.createProjectFromTemplate(
        template.id,
        this.name.trim(),
        this.location.trim(),
        this.#env.locale(),
      );
      if (made.status === 'error') {
        this.error = made.error;
        return false;
      }
      await this.#env.openProject(made.data);
      this.#env.close();
      return true;
    } catch (error) {
      this.error = messageOf(error);
      return false;
    } finally {
      this.creating = false;
    }
  }
}

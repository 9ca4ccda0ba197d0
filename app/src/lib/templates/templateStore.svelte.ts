// The snippet templates the panel lists, over the template-file commands:
// every change lists them again for the same project.

import type { AskText, ConfirmOptions } from '../dialogs';
import { t } from '../i18n';
import { describeTemplateFailure } from './templateFailure';
import type {
  Result,
  TemplateFile,
  TemplateFileSummary,
  TemplateFrontMatterInput,
  TemplateSource,
} from '../ipc/bindings';

export interface TemplateFilesBackend {
  listTemplateFiles(projectDir: string | null): Promise<Result<TemplateFileSummary[], string>>;
  readTemplateFile(
    source: TemplateSource,
    id: string,
    projectDir: string | null,
  ): Promise<Result<TemplateFile, string>>;
  writeTemplateFile(
    projectDir: string,
    id: string,
    frontMatter: TemplateFrontMatterInput,
    body: string,
    expectedVersion?: string | null,
  ): Promise<Result<TemplateFileSummary, string>>;
  renameTemplateFile(projectDir: string, oldId: string, newId: string): Promise<Result<TemplateFileSummary, string>>;
  deleteTemplateFile(projectDir: string, id: string): Promise<Result<null, string>>;
  duplicateBundledTemplate(
    projectDir: string,
    bundledId: string,
    newId: string | null,
  ): Promise<Result<TemplateFileSummary, string>>;
}

/** The value of an answer, or its error thrown as an Error holding the back end's text. */
export function unwrap<T>(answer: Result<T, string>): T {
  if (answer.status === 'error') throw new Error(answer.error);
  return answer.data;
}

/** How the panel asks the writer: the program's question box, and the page's box for a line of text. */
export interface TemplateQuestions {
  confirm(message: string, options: ConfirmOptions): Promise<boolean>;
  askText: AskText;
}

export class TemplateStore {
  summaries = $state.raw<TemplateFileSummary[]>([]);
  loading = $state(false);
  error = $state<string | null>(null);
  readonly #backend: TemplateFilesBackend;

  constructor(backend: TemplateFilesBackend) {
    this.#backend = backend;
  }

  /** Why the last listing failed, in the interface's language; '' when it did not. */
  get failure(): string {
    return this.error ? t('template.listFailed', { detail: describeTemplateFailure(this.error) }) : '';
  }

  get builtin(): TemplateFileSummary[] {
    return this.summaries.filter((s) => s.source === 'bundled');
  }
  get project(): TemplateFileSummary[] {
    return this.summaries.filter((s) => s.source === 'project');
  }

  /** Lists the templates; a failure keeps the previous list and records its text. */
  async refresh(projectDir: string | null): Promise<void> {
    this.loading = true;
    try {
      const listed = await this.#backend.listTemplateFiles(projectDir);
      if (listed.status === 'ok') {
        this.summaries = listed.data;
        this.error = null;
      } else {
        this.error = listed.error;
      }
    } catch (error) {
      this.error = error instanceof Error ? error.message : String(error);
    } finally {
      this.loading = false;
    }
  }

  async read(source: TemplateSource, id: string, projectDir: string | null): Promise<TemplateFile> {
    return unwrap(await this.#backend.readTemplateFile(source, id, projectDir));
  }

  async #changed<T>(projectDir: string, answer: Promise<Result<T, string>>): Promise<T> {
    const value = unwrap(await answer);
    await this.refresh(projectDir);
    return value;
  }

  /**
   * Writes a template; with `expectedVersion` (the version its edit read, ""
   * for a new one) only over that version: a template saved meanwhile in
   * another window fails the write with the back end's "Changed on disk: ".
   */
  create(
    projectDir: string,
    id: string,
    frontMatter: TemplateFrontMatterInput,
    body: string,
    expectedVersion: string | null = null,
  ): Promise<TemplateFileSummary> {
    return this.#changed(
      projectDir,
      this.#backend.writeTemplateFile(projectDir, id, frontMatter, body, expectedVersion),
    );
  }
  rename(projectDir: string, oldId: string, newId: string): Promise<TemplateFileSummary> {
    return this.#changed(projectDir, this.#backend.renameTemplateFile(projectDir, oldId, newId));
  }
  remove(projectDir: string, id: string): Promise<null> {
    return this.#changed(projectDir, this.#backend.deleteTemplateFile(projectDir, id));
  }
  /**
   * Asks for a project template's new id, then renames it; a cancelled, empty
   * or unchanged answer does nothing. An id the back end turns down is said in
   * the box, which stays open with what the writer typed.
   */
  async askToRename(
    projectDir: string,
    template: TemplateFileSummary,
    ask: TemplateQuestions['askText'],
  ): Promise<TemplateFileSummary | null> {
    let renamed: TemplateFileSummary | null = null;
    await ask({
      title: t('template.renameTitle'),
      label: t('template.renamePrompt'),
      value: template.id,
      okLabel: t('template.renameButton'),
      cancelLabel: t('template.dialogCancel'),
      check: async (answer) => {
        if (answer === '' || answer === template.id) return null;
        try {
          renamed = await this.rename(projectDir, template.id, answer);
          return null;
        } catch (error) {
          return describeTemplateFailure(error instanceof Error ? error.message : String(error));
        }
      },
    });
    return renamed;
  }
  /** Asks, then deletes a project template; true once it is gone. Escape and Cancel keep it. */
  async askToRemove(
    projectDir: string,
    template: TemplateFileSummary,
    confirm: TemplateQuestions['confirm'],
  ): Promise<boolean> {
    const yes = await confirm(t('template.confirmDelete', { name: template.name }), {
      title: t('template.deleteTitle'),
      kind: 'warning',
      okLabel: t('template.ctx.delete'),
      cancelLabel: t('template.dialogCancel'),
    });
    if (!yes) return false;
    await this.remove(projectDir, template.id);
    return true;
  }
  duplicateBundled(projectDir: string, bundledId: string, newId: string | null = null): Promise<TemplateFileSummary> {
    return this.#changed(projectDir, this.#backend.duplicateBundledTemplate(projectDir, bundledId, newId));
  }
}

/**
 * The id of a new template from its name: lower-cased, every run of other
 * characters than a-z, 0-9 and "-" made one "-", "-" trimmed; a name with
 * nothing left gives "template-" and the time in milliseconds.
 */
export function templateIdFromName(name: string, now: () => number = Date.now): string {
  const id = name
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9-]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return id || `template-${now()}`;
}

import { t } from '../i18n';
import type { FileEntry, NewFileConfig, Result, TextFile } from '../ipc/bindings';
import { baseName, folderOf } from '../files/paths';
import { expandTemplateMacros, macroContext } from '../templates/macros';
import type { OpenDocuments } from '../project/openDocuments';
import { firstHeading } from '../files/firstHeading';
import {
  isUntitledName,
  renameByHeadingChange,
  renameFromTemplate,
  renameUntitled,
  templatePlaceholderPattern,
} from './rename';
import { avoidCollision, nextNewFileName } from './series';
import { isValidFileName, parseFileNameTemplate, renderFileName, type ParsedTemplate } from './template';

/** The file commands naming uses. */
export interface NamingBackend {
  listDirectory(path: string, showHidden?: boolean | null): Promise<Result<FileEntry[], string>>;
  createFile(parentDir: string, filename: string): Promise<Result<string, string>>;
  readFile(path: string, open?: boolean | null): Promise<Result<TextFile, string>>;
  renameItem(oldPath: string, newName: string, allowCollisionBump?: boolean | null): Promise<Result<string, string>>;
  broadcastFileRenamed(oldPath: string, newPath: string): Promise<Result<null, string>>;
}

export interface NewFileEnvironment {
  backend: NamingBackend;
  settings: {
    readonly effective: { new_file: { template: string } };
    resolveNewFileDir(fallback: string): string;
    recordLastUsedDir(folder: string): Promise<void>;
    writeNewFile(partial: NewFileConfig): Promise<string | null>;
  };
  project: {
    readonly dirPath: string | null;
    refreshFolder(path: string): Promise<void>;
    expandFolder(path: string): Promise<void>;
  };
  documents(): OpenDocuments;
  console: Pick<Console, 'warn'>;
  now(): number;
}

const FALLBACK_TEMPLATE = 'Untitled {N}';
const FALLBACK_NAME = 'Untitled.md';

/** The template after its macros, or the fallback "Untitled {N}" when that is no valid template. */
function parsedAfterMacros(
  text: string,
  activeFile: string | null,
  projectDir: string | null,
  now: Date,
): ParsedTemplate {
  const expanded = expandTemplateMacros(text, macroContext(activeFile, projectDir, now));
  return parseFileNameTemplate(expanded) ?? parseFileNameTemplate(FALLBACK_TEMPLATE)!;
}

/** Why a template cannot name files, or null when it can. */
export function templateProblem(text: string, projectDir: string | null, now: Date = new Date()): string | null {
  const expanded = expandTemplateMacros(text, macroContext(null, projectDir, now));
  const parsed = parseFileNameTemplate(expanded);
  if (!parsed) return t('settings.editor.newFile.templateInvalidNamed', { template: text });
  // A template whose names the file commands would refuse is no template either.
  const sample = renderFileName(parsed, 1, parsed.forceStyle ?? { kind: 'arabic', width: 1 });
  if (!isValidFileName(sample)) return t('settings.editor.newFile.templateInvalidNamed', { template: text });
  return null;
}

// Stands for the title while the preview is worked out: it is no digit, ideograph or "/", as "Untitled" is not.
const TITLE_MARK = '\uE000';

/**
 * The three names the settings screen previews for a template, or none when
 * it is invalid; `title` is shown where a new file's name holds its title
 * until its first heading names it.
 */
export function previewNames(
  text: string,
  projectDir: string | null,
  now: Date = new Date(),
  title = 'Untitled',
): string[] | undefined {
  if (templateProblem(text, projectDir, now) !== null) return undefined;
  const parsed = parseFileNameTemplate(expandTemplateMacros(text, macroContext(null, projectDir, now)))!;
  const names: string[] = [];
  try {
    for (let i = 0; i < 3; i++) names.push(nextNewFileName(names, parsed, () => now.getTime(), TITLE_MARK));
  } catch {
    return undefined;
  }
  return names.map((name) => name.replaceAll(TITLE_MARK, title));
}

/**
 * Naming new files from the template and the folder's numbering, and
 * renaming saved files after their first heading. The back end only lists,
 * creates and renames; it never overwrites, so a name that collides gets its
 * " 2" form there.
 */
export class NewFileNaming {
  readonly #env: NewFileEnvironment;

  constructor(env: NewFileEnvironment) {
    this.#env = env;
  }

  get template(): string {
    return this.#env.settings.effective.new_file.template;
  }

  async #fileNames(folder: string): Promise<string[] | undefined> {
    try {
      const listed = await this.#env.backend.listDirectory(folder, true);
      return listed.status === 'ok' ? listed.data.filter((e) => !e.is_dir).map((e) => e.name) : undefined;
    } catch {
      return undefined;
    }
  }

  /** The name of the next new file in `folder`, with `extension` (".canvas") in place of ".md" when given. Throws when the number has no form in the style. */
  async proposeNewFileName(folder: string, extension?: string): Promise<string> {
    const names = (await this.#fileNames(folder)) ?? [];
    const now = new Date(this.#env.now());
    const template = parsedAfterMacros(
      this.template,
      this.#env.documents().activeFilePath(),
      this.#env.project.dirPath,
      now,
    );
    let name = nextNewFileName(names, template, () => now.getTime());
    if (extension) {
      const dot = name.lastIndexOf('.');
      name = (dot > 0 ? name.slice(0, dot) : name) + extension;
    }
    return isValidFileName(name) ? name : avoidCollision(extension ? `Untitled${extension}` : FALLBACK_NAME, names);
  }

  /**
   * The New File action of an open folder: a file named after the template
   * in the default or last-used folder, opened in a tab. Resolves to its
   * path, or undefined when it could not be created; throws when the
   * template's numbering has run out.
   */
  async handleNewFile(): Promise<string | undefined> {
    const root = this.#env.project.dirPath;
    if (root === null) return undefined;
    let folder = this.#env.settings.resolveNewFileDir(root);
    if (folder !== root && (await this.#fileNames(folder)) === undefined) folder = root;
    const name = await this.proposeNewFileName(folder);
    const { backend } = this.#env;
    const created = await backend.createFile(folder, name).catch(() => undefined);
    if (created?.status !== 'ok') return undefined;
    const path = created.data;
    void this.#env.settings.recordLastUsedDir(folder);
    if (folder === root) await this.#env.project.refreshFolder(root);
    else {
      await this.#env.project.expandFolder(folder);
      await this.#env.project.refreshFolder(folder);
    }
    const read = await backend.readFile(path, true).catch(() => undefined);
    if (read?.status === 'ok') this.#env.documents().openInActivePane(path, read.data);
    return path;
  }

  /** Stores a new template as written (macros unexpanded); throws "Invalid template: …" for one that cannot name files. */
  async setTemplate(text: string): Promise<void> {
    const problem = templateProblem(text, this.#env.project.dirPath, new Date(this.#env.now()));
    if (problem !== null) throw new Error(problem);
    const error = await this.#env.settings.writeNewFile({ template: text });
    if (error !== null) throw new Error(error);
  }

  /** Stored with the new-file settings; the naming itself always looks at the folder. */
  async setDetectFromFolder(value: boolean): Promise<void> {
    const error = await this.#env.settings.writeNewFile({ detect_from_folder: value });
    if (error !== null) throw new Error(error);
  }

  /** Stored with the new-file settings; renaming depends on "{title}" in the template alone. */
  async setAutoRenameFromH1(value: boolean): Promise<void> {
    const error = await this.#env.settings.writeNewFile({ auto_rename_from_h1: value });
    if (error !== null) throw new Error(error);
  }

  /**
   * After a save of `path` with `content`: a placeholder name takes the
   * first heading, a name built from the previous heading follows a changed
   * one. Resolves to the path the file has afterwards.
   */
  async tryRenameAfterSave(path: string, content: string): Promise<string> {
    const template = this.template;
    const documents = this.#env.documents();
    const name = baseName(path);
    // Only Markdown names are built from headings; other files keep theirs.
    if (!template.includes('{title}') || documents.isScratch(path) || !name.endsWith('.md')) return path;
    const previous = documents.lastSyncedH1(path) ?? '';
    const heading = firstHeading(content) ?? '';
    const folder = folderOf(path);

    if (isUntitledName(name) || templatePlaceholderPattern(template)?.test(name)) {
      if (heading.trim() === '') return path;
      const names = (await this.#fileNames(folder)) ?? [];
      const candidate = renameUntitled(name, heading, names) ?? renameFromTemplate(name, heading, template, names);
      return this.#renameTo(path, candidate, heading);
    }
    if (heading === previous) return path;
    if (previous === '') {
      documents.setLastSyncedH1(path, heading);
      return path;
    }
    if (heading.trim() === '') return path;
    const names = (await this.#fileNames(folder)) ?? [];
    return this.#renameTo(path, renameByHeadingChange(name, previous, heading, names), heading);
  }

  async #renameTo(path: string, candidate: string | undefined, heading: string): Promise<string> {
    const documents = this.#env.documents();
    if (candidate === undefined) {
      documents.setLastSyncedH1(path, heading);
      return path;
    }
    const { backend } = this.#env;
    let renamed: Result<string, string>;
    try {
      renamed = await backend.renameItem(path, candidate, true);
    } catch (error) {
      renamed = { status: 'error', error: String(error) };
    }
    if (renamed.status === 'error') {
      this.#env.console.warn('Auto-rename failed:', renamed.error);
      return path;
    }
    const newPath = renamed.data;
    documents.updatePath(path, newPath);
    documents.setLastSyncedH1(newPath, heading);
    await backend.broadcastFileRenamed(path, newPath).catch(() => undefined);
    return newPath;
  }
}

// The snippet templates that ship with the program speak the interface's
// language: their names and descriptions come from the translation tables by
// the template's id, while a template of the writer's own (one duplicated
// from a shipped one included) keeps the words of its file.
import type { MessageKey } from '../i18n/en';
import type { TemplateFileSummary, TemplateSource } from '../ipc/bindings';

const BUNDLED: Record<string, { name: MessageKey; description: MessageKey }> = {
  chapter: { name: 'template.snippet.chapter.name', description: 'template.snippet.chapter.description' },
  'character-sheet': {
    name: 'template.snippet.character-sheet.name',
    description: 'template.snippet.character-sheet.description',
  },
  'journal-entry': {
    name: 'template.snippet.journal-entry.name',
    description: 'template.snippet.journal-entry.description',
  },
  'scene-break': { name: 'template.snippet.scene-break.name', description: 'template.snippet.scene-break.description' },
  todo: { name: 'template.snippet.todo.name', description: 'template.snippet.todo.description' },
};

/** The table key of a shipped snippet template's name or description; null for any other template. */
export function bundledTemplateKey(
  source: TemplateSource,
  id: string,
  field: 'name' | 'description',
): MessageKey | null {
  return source === 'bundled' && Object.hasOwn(BUNDLED, id) ? BUNDLED[id][field] : null;
}

/** A template's name or description as the panel shows it (an empty text for no description). */
export function templateText(
  summary: Pick<TemplateFileSummary, 'source' | 'id' | 'name' | 'description'>,
  field: 'name' | 'description',
  translate: (key: MessageKey) => string,
): string {
  const key = bundledTemplateKey(summary.source, summary.id, field);
  return key ? translate(key) : (summary[field] ?? '');
}

// The editor's texts in the interface language: the phrases the editor
// library shows (the find bar, go-to-line, announcements) and the empty
// editor's prompt. They sit in one compartment that is swapped when the
// language changes.
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { placeholder } from '@codemirror/view';
import { t } from '../i18n';
import type { MessageKey } from '../i18n/en';

/** Each phrase the editor library asks for, by its English text, and the key of its translation. */
export const LIBRARY_PHRASES: Readonly<Record<string, MessageKey>> = {
  Find: 'findBar.find',
  Replace: 'findBar.replace',
  next: 'findBar.next',
  previous: 'findBar.previous',
  all: 'findBar.all',
  'match case': 'findBar.matchCase',
  regexp: 'findBar.regexp',
  'by word': 'findBar.byWord',
  replace: 'findBar.replaceOne',
  'replace all': 'findBar.replaceAll',
  close: 'findBar.close',
  'current match': 'findBar.currentMatch',
  'on line': 'findBar.onLine',
  'replaced $ matches': 'findBar.replacedMatches',
  'replaced match on line $': 'findBar.replacedOnLine',
  'Go to line': 'findBar.goToLine',
  go: 'findBar.go',
  'Selection deleted': 'editor.selectionDeleted',
  'Control character': 'editor.controlCharacter',
};

/** The library's phrases as `translate` gives them. */
export function libraryPhrases(translate: (key: MessageKey) => string = t): Record<string, string> {
  return Object.fromEntries(Object.entries(LIBRARY_PHRASES).map(([phrase, key]) => [phrase, translate(key)]));
}

export const languageCompartment = new Compartment();

/** The phrases, and the empty editor's prompt where the editor is writable. */
export function editorLanguage(options: { prompt: boolean }): Extension {
  const phrases = EditorState.phrases.of(libraryPhrases());
  return options.prompt ? [phrases, placeholder(t('editor.placeholder'))] : phrases;
}

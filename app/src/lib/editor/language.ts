// The Markdown language as the editor uses it, with code-block languages that
// are fetched only when a fence first names them.
import { markdown } from '@codemirror/lang-markdown';
import { LanguageDescription, type LanguageSupport } from '@codemirror/language';
import { GFM } from '@lezer/markdown';
import { kestraneMarkdown } from './grammar';
import { commonmarkLanguage } from '@codemirror/lang-markdown';

function lang(name: string, alias: string[], load: () => Promise<LanguageSupport>): LanguageDescription {
  return LanguageDescription.of({ name, alias, load });
}

export const codeLanguages: LanguageDescription[] = [
  lang('C++', ['cpp', 'c', 'cxx', 'c++', 'h', 'hpp'], async () => (await import('@codemirror/lang-cpp')).cpp()),
  lang('CSS', ['css'], async () => (await import('@codemirror/lang-css')).css()),
  lang('Go', ['go', 'golang'], async () => (await import('@codemirror/lang-go')).go()),
  lang('HTML', ['html', 'htm'], async () => (await import('@codemirror/lang-html')).html()),
  lang('Java', ['java'], async () => (await import('@codemirror/lang-java')).java()),
  lang('JavaScript', ['javascript', 'js', 'jsx'], async () =>
    (await import('@codemirror/lang-javascript')).javascript({ jsx: true }),
  ),
  lang('JSON', ['json'], async () => (await import('@codemirror/lang-json')).json()),
  lang('Markdown', ['markdown', 'md'], async () => markdownLanguageSupport()),
  lang('Python', ['python', 'py'], async () => (await import('@codemirror/lang-python')).python()),
  lang('Rust', ['rust', 'rs'], async () => (await import('@codemirror/lang-rust')).rust()),
  lang('SQL', ['sql'], async () => (await import('@codemirror/lang-sql')).sql()),
  lang('TypeScript', ['typescript', 'ts', 'tsx'], async () =>
    (await import('@codemirror/lang-javascript')).javascript({ typescript: true, jsx: true }),
  ),
  lang('XML', ['xml', 'svg'], async () => (await import('@codemirror/lang-xml')).xml()),
  lang('YAML', ['yaml', 'yml'], async () => (await import('@codemirror/lang-yaml')).yaml()),
];

/** The language for a fence's info word (case-insensitive), or null. */
export function codeLanguageFor(info: string): LanguageDescription | null {
  const word = info.trim().toLowerCase();
  return codeLanguages.find((l) => l.alias.includes(word)) ?? null;
}

export function markdownLanguageSupport(): LanguageSupport {
  return markdown({
    base: commonmarkLanguage,
    extensions: [GFM, kestraneMarkdown],
    codeLanguages: codeLanguageFor,
    addKeymap: false,
  });
}

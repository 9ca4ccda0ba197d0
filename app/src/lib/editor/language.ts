// The Markdown language as the editor uses it, with code-block languages that
// are fetched only when a fence first names them, and the HTML grammar (with
// the CSS and JavaScript ones it brings) only when a document first holds HTML.
import { commonmarkLanguage, markdownKeymap, pasteURLAsLink } from '@codemirror/lang-markdown';
import { Language, LanguageDescription, LanguageSupport, ParseContext } from '@codemirror/language';
import { EditorState, Prec, type Extension, type Facet } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { Parser, type Input, type PartialParse, type TreeFragment } from '@lezer/common';
import { GFM, MarkdownParser, parseCode, type MarkdownExtension } from '@lezer/markdown';
import { kestraneMarkdown } from './grammar';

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

/** The HTML of a Markdown document (tags, blocks and comments), once its grammar has loaded. */
let htmlTags: LanguageSupport | null = null;
let htmlTagsLoading: Promise<LanguageSupport> | null = null;

/** Loads the grammar of the HTML inside Markdown (once; later calls share the load). */
export function loadHtmlTags(): Promise<LanguageSupport> {
  htmlTagsLoading ??= import('@codemirror/lang-html').then((module) => {
    const support = module.html({ matchClosingTags: false });
    htmlTags = support;
    return support;
  });
  return htmlTagsLoading;
}

/** Text that may hold HTML for the Markdown grammar: a tag, a comment or a declaration. */
const MAY_HOLD_HTML = /<[A-Za-z!?/]/;

/**
 * What must load before `text` is drawn as it will look: the HTML grammar when
 * the text may hold HTML and the grammar is not there yet, else nothing.
 */
export function languagesFor(text: string): Promise<unknown> | null {
  return htmlTags || !MAY_HOLD_HTML.test(text) ? null : loadHtmlTags();
}

/**
 * Parses the HTML parts of a Markdown document with the HTML grammar once it
 * is there; until then it skips them and asks for the grammar, and the editor
 * parses them again when it arrives (as with a code block's language).
 */
class HtmlTagParser extends Parser {
  createParse(
    input: Input,
    fragments: readonly TreeFragment[],
    ranges: readonly { from: number; to: number }[],
  ): PartialParse {
    const parser = htmlTags ? htmlTags.language.parser : ParseContext.getSkippingParser(loadHtmlTags());
    return parser.startParse(input, fragments, ranges);
  }
}

let htmlTagParser: HtmlTagParser | null = null;

/** The grammar's input handlers (closing a tag as it is typed), once loaded. */
type InputHandler = typeof EditorView.inputHandler extends Facet<infer Input, unknown> ? Input : never;
let htmlTagInput: readonly InputHandler[] | null = null;

/**
 * What the HTML grammar adds to an editor, there from the start and at work
 * once the grammar is: only its input handlers matter here (the rest of its
 * support is completion, which the editor does not offer). The grammar
 * arrives as soon as a document holds HTML, so typing a tag finds it there.
 */
const htmlTagSupport = EditorView.inputHandler.of((...args) => {
  if (!htmlTags) return false;
  htmlTagInput ??= EditorState.create({ extensions: htmlTags.support }).facet(EditorView.inputHandler);
  return htmlTagInput.some((handler) => handler(...args));
});

/**
 * The Markdown language with these parser extensions and code-block
 * languages: the package's own support, with its HTML grammar loaded on
 * first use instead of with the editor.
 */
function markdownSupport(
  extensions: MarkdownExtension[],
  codeLanguages?: (info: string) => LanguageDescription | null,
): LanguageSupport {
  const codeParser = codeLanguages
    ? (info: string): Parser | null => {
        const found = codeLanguages(/\S*/.exec(info)?.[0] ?? '');
        if (!found) return null;
        return found.support ? found.support.language.parser : ParseContext.getSkippingParser(found.load());
      }
    : undefined;
  const parser = (commonmarkLanguage.parser as MarkdownParser).configure([
    ...extensions,
    parseCode({ codeParser, htmlParser: (htmlTagParser ??= new HtmlTagParser()) }),
  ]);
  const language = new Language(commonmarkLanguage.data, parser, [], 'markdown');
  const support: Extension[] = [htmlTagSupport, pasteURLAsLink];
  return new LanguageSupport(language, support);
}

export function markdownLanguageSupport(): LanguageSupport {
  return markdownSupport([GFM, kestraneMarkdown], codeLanguageFor);
}

/** Plain CommonMark with the Markdown keys (Enter continues a list, Backspace undoes its markup). */
export function commonmarkSupport(): LanguageSupport {
  const support = markdownSupport([]);
  return new LanguageSupport(support.language, [support.support, Prec.high(keymap.of(markdownKeymap))]);
}

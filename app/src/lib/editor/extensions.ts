// Everything the Markdown editor is made of, chosen by the document's size mode.
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import {
  bracketMatching,
  defaultHighlightStyle,
  indentOnInput,
  indentUnit,
  syntaxHighlighting,
} from '@codemirror/language';
import { markdownKeymap } from '@codemirror/lang-markdown';
import { EditorState, Text, type Extension } from '@codemirror/state';
import {
  EditorView,
  crosshairCursor,
  drawSelection,
  dropCursor,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
  rectangularSelection,
  scrollPastEnd,
} from '@codemirror/view';
import { diagramField } from './blocks/diagrams';
import { displayMathField, inlineMathPlugin } from './blocks/math';
import { revealedTablePlugin, tableField } from './blocks/tables';
import { closeBrackets, closeBracketsKeymap } from './brackets';
import { restingCaret } from './caret';
import { compositionTracking } from './composition';
import { imageInput } from './imageInput';
import { markdownLanguageSupport } from './language';
import { linkClick } from './linkClick';
import type { EditorModeOptions } from './modes';
import { imageWidgets, pictureRedraws, revealedImageLine } from './preview/images';
import { markPlugin } from './preview/marks';
import { editorLanguage, languageCompartment } from './phrases';
import { scrollGuard } from './scrollGuard';
import { highlightMatchesCompartment, searchKeys, selectionMatches } from './search';
import { selectedLines } from './selectedLines';
import { editorSettings, rendersImages, type EditorSettings } from './settings';
import { slashMenu } from './slash/view';
import { editorTheme, floatingTheme, headingHighlight } from './theme';
import { zenAids } from './zen';

export { countWords } from './words';
export { extractHeadings } from './headings';

export { highlightMatchesCompartment } from './search';

const caret = restingCaret();

function installFloatingStyles(): void {
  if (typeof document === 'undefined' || document.getElementById('kestrane-editor-floating')) return;
  const style = document.createElement('style');
  style.id = 'kestrane-editor-floating';
  style.textContent = floatingTheme;
  document.head.append(style);
}

export function indentSettings(style: EditorModeOptions['indentStyle']): Extension {
  const size = typeof style === 'number' ? style : 4;
  return [EditorState.tabSize.of(size), indentUnit.of(style === 'tab' ? '\t' : ' '.repeat(size))];
}

/** Whether a mode shows the empty editor's prompt (the writable ones do). */
export function showsPrompt(options: EditorModeOptions): boolean {
  return !options.readOnly && !options.largeFile;
}

/** The extensions of an editor in the mode chosen for its document, with this view's own settings. */
export function buildEditorExtensions(
  options: EditorModeOptions = {},
  settings: Partial<EditorSettings> = {},
): Extension[] {
  installFloatingStyles();
  const own = editorSettings.of(settings);
  if (options.readOnly) {
    return [
      own,
      EditorState.readOnly.of(true),
      EditorView.editable.of(false),
      // Not editable, yet reachable by the keyboard: the writer moves, selects
      // and copies with the usual keys (the editing ones find the state read-only).
      EditorView.contentAttributes.of({ tabindex: '0' }),
      drawSelection(),
      caret,
      selectedLines,
      EditorView.lineWrapping,
      editorTheme,
      languageCompartment.of(editorLanguage({ prompt: false })),
      keymap.of([...defaultKeymap, ...searchKeys]),
    ];
  }
  if (options.largeFile) {
    return [
      own,
      lineNumbers(),
      history({ minDepth: 50 }),
      drawSelection(),
      caret,
      selectedLines,
      editorTheme,
      scrollGuard,
      languageCompartment.of(editorLanguage({ prompt: false })),
      keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeys]),
    ];
  }
  const tall = !!options.tallDoc;
  const ext: Extension[] = [
    own,
    indentSettings(options.indentStyle),
    lineNumbers(),
    highlightActiveLine(),
    highlightActiveLineGutter(),
    history(),
    drawSelection(),
    caret,
    selectedLines,
    dropCursor(),
    rectangularSelection({ eventFilter: (e) => e.altKey }),
    crosshairCursor({ key: 'Alt' }),
    bracketMatching(),
    closeBrackets(),
    highlightMatchesCompartment.of(options.highlightMatches === false ? [] : selectionMatches()),
    indentOnInput(),
    scrollPastEnd(),
    languageCompartment.of(editorLanguage({ prompt: true })),
    headingHighlight(tall),
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
    markdownLanguageSupport(),
    compositionTracking(),
  ];
  if (!tall) ext.push(EditorView.lineWrapping);
  ext.push(
    editorTheme,
    keymap.of([
      indentWithTab,
      ...closeBracketsKeymap,
      ...markdownKeymap,
      ...defaultKeymap,
      ...historyKeymap,
      ...searchKeys,
    ]),
  );
  if (options.wysiwyg !== false && !tall) {
    ext.push(
      revealedImageLine,
      settings.renderImages !== false ? [imageWidgets, pictureRedraws] : [],
      markPlugin(rendersImages),
      diagramField,
      displayMathField,
      inlineMathPlugin,
      tableField,
      revealedTablePlugin,
    );
  }
  ext.push(linkClick, imageInput(), slashMenu(), scrollGuard);
  if (options.zen) ext.push(zenAids());
  return ext;
}

export function createEditorState(text: string, extensions: Extension): EditorState {
  return EditorState.create({ doc: documentText(text), extensions });
}

/**
 * The editor's document of `text`, split at its line breaks as the editor
 * splits a string (CR LF, CR and LF alike). A text with no CR is split at its
 * LFs without the pattern, which takes a long chapter less than half the time.
 */
export function documentText(text: string): Text {
  if (text.includes('\r')) return Text.of(text.split(/\r\n?|\n/));
  return text.length >= LONG_TEXT ? longDocumentText(text) : Text.of(text.split('\n'));
}

/** From this length on a text's document is built from its leaves as it is cut. */
const LONG_TEXT = 1 << 16;
/** The lines of each leaf of the editor's document tree. */
const LEAF_LINES = 32;

interface TreeParts {
  leaf: (lines: string[], length: number) => Text;
  tree: (leaves: Text[]) => Text;
}

let treeParts: TreeParts | null | undefined;

/**
 * The editor's own leaf and tree builders, taken from documents `Text.of`
 * makes (a leaf of lines, and a tree of leaves with its `from`), or null
 * when they are not as expected.
 */
function ownTreeParts(): TreeParts | null {
  if (treeParts !== undefined) return treeParts;
  const leaf = Text.of(['', '']);
  const tree = Text.of(new Array<string>(LEAF_LINES + 1).fill(''));
  const Leaf = leaf.constructor as new (lines: string[], length: number) => Text;
  const Tree = tree.constructor as { from?: (leaves: Text[]) => Text };
  const usable = leaf.children === null && tree.children !== null && typeof Tree.from === 'function';
  treeParts = usable
    ? { leaf: (lines, length) => new Leaf(lines, length), tree: (leaves) => Tree.from!(leaves) }
    : null;
  return treeParts;
}

/**
 * The document of a long text without CR, the same tree `Text.of` builds
 * from its lines (leaves of 32 lines each, the last holding the rest), made
 * as the text is cut at its line feeds: each leaf's lines in an array of
 * their own count, and no array of all the lines that `Text.of` would copy
 * into its leaves one by one. A 10 MB chapter's document takes about two
 * thirds of the time.
 */
function longDocumentText(text: string): Text {
  const parts = ownTreeParts();
  if (parts === null) return Text.of(text.split('\n'));
  const leaves: Text[] = [];
  let at = 0;
  while (at >= 0) {
    const lines = new Array<string>(LEAF_LINES);
    let count = 0;
    let length = -1;
    while (count < LEAF_LINES && at >= 0) {
      const end = text.indexOf('\n', at);
      const line = end < 0 ? text.slice(at) : text.slice(at, end);
      lines[count++] = line;
      length += line.length + 1;
      at = end < 0 ? -1 : end + 1;
    }
    lines.length = count;
    leaves.push(parts.leaf(lines, length));
  }
  return leaves.length === 1 ? leaves[0] : parts.tree(leaves);
}

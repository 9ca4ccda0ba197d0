// The editor's look, from the page's style variables so themes apply.
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { tags } from '@lezer/highlight';

const HEADINGS = [
  { tag: tags.heading1, fontSize: '1.75em', lineHeight: '1.15', letterSpacing: '-0.02em' },
  { tag: tags.heading2, fontSize: '1.4em', lineHeight: '1.3', letterSpacing: '-0.01em' },
  { tag: tags.heading3, fontSize: '1.2em', lineHeight: '1.5' },
  { tag: tags.heading4, fontSize: '1.05em', lineHeight: '1.7' },
  { tag: tags.heading5, fontSize: '1.0em', lineHeight: '1.8' },
  { tag: tags.heading6, fontSize: '0.92em', lineHeight: '1.8' },
];

function colourOf(level: number): string {
  return level <= 4 ? 'var(--kestrane-heading-color)' : 'var(--kestrane-text-secondary)';
}

/** Heading styles; tall documents keep one line height so heights stay estimable. */
export function headingHighlight(tall: boolean): Extension {
  const style = HighlightStyle.define(
    HEADINGS.map(({ tag, ...size }, i) => ({
      tag,
      fontWeight: '400',
      color: colourOf(i + 1),
      ...(tall ? {} : size),
    })),
  );
  return syntaxHighlighting(style);
}

const accent = (pct: number) => `color-mix(in srgb, var(--kestrane-accent) ${pct}%, transparent)`;

export const editorTheme = EditorView.theme({
  '&': {
    height: '100%',
    fontSize: 'var(--kestrane-editor-font-size, 16px)',
    backgroundColor: 'var(--kestrane-editor-bg)',
    color: 'var(--kestrane-text)',
  },
  '.cm-scroller': {
    fontFamily: 'var(--kestrane-editor-font, var(--kestrane-ui-font))',
    lineHeight: 'var(--kestrane-editor-line-height, 1.75)',
  },
  '.cm-content': {
    maxWidth: 'var(--kestrane-editor-max-width, 760px)',
    margin: '0 auto',
    padding: '3rem 1.5rem',
    caretColor: 'var(--kestrane-accent)',
  },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--kestrane-accent)', borderLeftWidth: '1.5px' },
  '.cm-activeLine': { backgroundColor: 'color-mix(in srgb, var(--kestrane-text) 4%, transparent)' },
  '.cm-activeLineGutter': {
    backgroundColor: 'transparent',
    backgroundImage: 'radial-gradient(circle, var(--kestrane-accent) 2px, transparent 2.5px)',
    backgroundRepeat: 'no-repeat',
    backgroundPosition: '4px center',
  },
  '.cm-gutters': { backgroundColor: 'transparent', border: 'none', color: 'var(--kestrane-text-tertiary)' },
  '.cm-selectionMatch': { backgroundColor: accent(18) },
  '.cm-searchMatch': { backgroundColor: accent(22) },
  '.cm-searchMatch.cm-searchMatch-selected': {
    backgroundColor: accent(55),
    outline: '1px solid var(--kestrane-accent)',
  },
  '.cm-panels': { backgroundColor: 'var(--kestrane-bg-secondary)', color: 'var(--kestrane-text)' },
  '.cm-kestrane-selected-line': { backgroundColor: accent(18) },
  '.cm-kestrane-selected-line ::selection, .cm-kestrane-selected-line::selection': { backgroundColor: 'transparent' },
  '.cm-kestrane-zen-dim': { opacity: '0.3', transition: 'opacity 0.15s ease' },
  '.cm-kestrane-hidden': { opacity: '0' },
  '.cm-kestrane-marker-visible': { opacity: '0.38', color: 'var(--kestrane-text-secondary)' },
  '.cm-kestrane-bold': { fontWeight: '700' },
  '.cm-kestrane-italic': { fontStyle: 'italic' },
  '.cm-kestrane-strikethrough': { textDecoration: 'line-through' },
  '.cm-kestrane-inline-code': {
    fontFamily: 'ui-monospace, monospace',
    backgroundColor: 'var(--kestrane-code-bg)',
    borderRadius: '3px',
    padding: '0 2px',
  },
  '.cm-kestrane-highlight': { backgroundColor: 'rgba(255, 214, 0, 0.35)' },
  '.cm-kestrane-link-text': { color: 'var(--kestrane-link-color)', textDecoration: 'underline' },
  '.cm-kestrane-footnote-ref': { color: 'var(--kestrane-link-color)', fontSize: '0.85em', verticalAlign: 'super' },
  '.cm-kestrane-task-checked': {
    textDecoration: 'line-through',
    color: 'var(--kestrane-text-secondary)',
    opacity: '0.7',
  },
  '.cm-kestrane-image-inline': { color: 'var(--kestrane-link-color)', fontStyle: 'italic' },
  '.cm-kestrane-blockquote-line': { borderLeft: '3px solid var(--kestrane-blockquote-border)', paddingLeft: '1em' },
  '.cm-kestrane-codeblock-line': { backgroundColor: 'var(--kestrane-code-bg)', fontFamily: 'ui-monospace, monospace' },
  '.cm-kestrane-hr-widget': { borderTop: '1px solid var(--kestrane-border)' },
  '.cm-kestrane-footnote-def': { fontSize: '0.9em', color: 'var(--kestrane-text-secondary)' },
  '.cm-kestrane-frontmatter': { fontFamily: 'ui-monospace, monospace', opacity: '0.6' },
  '.cm-kestrane-checkbox': {
    display: 'inline-block',
    width: '16px',
    height: '16px',
    boxSizing: 'border-box',
    border: '1.5px solid var(--kestrane-text-secondary)',
    borderRadius: '4px',
    verticalAlign: 'middle',
    marginRight: '6px',
    cursor: 'pointer',
  },
  '.cm-kestrane-checkbox-checked': {
    backgroundColor: 'var(--kestrane-accent)',
    borderColor: 'var(--kestrane-accent)',
    backgroundImage:
      "url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'%3E%3Cpath d='M4 8.5l2.5 2.5L12 5.5' stroke='white' stroke-width='2' fill='none'/%3E%3C/svg%3E\")",
  },
  '.cm-kestrane-image-widget': { padding: '4px 0' },
  '.cm-kestrane-image-widget img': { maxHeight: '300px', maxWidth: '100%', display: 'block' },
  '.cm-kestrane-image-alt': { fontSize: '0.85em', color: 'var(--kestrane-text-secondary)' },
  '.cm-kestrane-image-error, .cm-kestrane-mermaid-error, .cm-kestrane-math-error': {
    color: '#c0392b',
    border: '1px solid color-mix(in srgb, #c0392b 40%, transparent)',
    borderRadius: '4px',
    padding: '4px 8px',
    fontSize: '0.9em',
  },
  '.cm-kestrane-mermaid-widget': { display: 'flex', justifyContent: 'center', padding: '8px 0' },
  '.cm-kestrane-mermaid-loading, .cm-kestrane-math-loading': { color: 'var(--kestrane-text-secondary)' },
  '.cm-kestrane-math-display': { textAlign: 'center', padding: '6px 0' },
  '.cm-kestrane-math-source': { fontFamily: 'ui-monospace, monospace' },
  '.cm-kestrane-math-block-line': { fontFamily: 'ui-monospace, monospace', backgroundColor: 'var(--kestrane-code-bg)' },
  '.cm-kestrane-rendered-table': { borderCollapse: 'collapse', margin: '4px 0' },
  '.cm-kestrane-rendered-table th, .cm-kestrane-rendered-table td': {
    border: '1px solid var(--kestrane-border)',
    padding: '3px 10px',
  },
  '.cm-kestrane-table-code': { fontFamily: 'ui-monospace, monospace', backgroundColor: 'var(--kestrane-code-bg)' },
  '.cm-kestrane-table-line': { fontFamily: 'ui-monospace, monospace' },
  '.cm-kestrane-table-separator': { color: 'var(--kestrane-text-secondary)' },
});

/** Styles for the parts the editor puts outside its own DOM (menus). */
export const floatingTheme = `
.cm-slash-menu, .cm-kestrane-image-menu {
  z-index: 1000; background: var(--kestrane-bg); color: var(--kestrane-text);
  border: 1px solid var(--kestrane-border); border-radius: 8px; box-shadow: 0 6px 24px rgba(0,0,0,.15);
  padding: 4px; font-family: var(--kestrane-ui-font); font-size: 13px;
}
.cm-slash-menu-item { display: grid; grid-template-columns: 28px 1fr; grid-template-rows: auto auto; padding: 4px 8px; border-radius: 6px; cursor: pointer; }
.cm-slash-menu-icon { grid-row: span 2; align-self: center; color: var(--kestrane-text-secondary); }
.cm-slash-menu-desc { font-size: 11px; color: var(--kestrane-text-secondary); }
.cm-slash-menu-item-selected, .cm-kestrane-image-menu-item:hover { background: var(--kestrane-accent-soft); }
.cm-slash-menu-empty { padding: 8px; color: var(--kestrane-text-secondary); }
.cm-kestrane-image-menu { position: fixed; min-width: 180px; }
.cm-kestrane-image-menu-item { padding: 5px 10px; border-radius: 6px; cursor: default; }
.cm-kestrane-image-menu-danger { color: #c0392b; }
.cm-kestrane-image-menu-separator { height: 1px; margin: 4px 0; background: var(--kestrane-border); }
`;

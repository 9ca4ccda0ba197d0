// The mind map's Markdown transformer, made only of parts that ship with the
// program. The library's own formula and code-highlight steps fetch their
// scripts and styles from a public server when a text needs them, so they are
// left out: formulas are drawn by the KaTeX the editor already loads, and code
// is shown as plain text.
import { Transformer, builtInPlugins, type ITransformPlugin } from 'markmap-lib';

import { katexReady, loadKatex } from '../editor/blocks/renderers';

/** The library steps kept: front matter, task check boxes and source lines; none of them loads anything. */
const KEPT_STEPS = new Set(['frontmatter', 'checkbox', 'sourceLines']);

const DOLLAR = 0x24;
const SPACE = 0x20;
const NEWLINE = 0x0a;

// The parts of the Markdown parser the formula step touches.
interface InlineState {
  src: string;
  pos: number;
  posMax: number;
  push(type: string, tag: string, nesting: number): { content: string; markup: string };
}
interface Parser {
  set(options: { html: boolean }): unknown;
  inline: { ruler: { after(name: string, rule: string, fn: (state: InlineState, silent: boolean) => boolean): void } };
  renderer: { rules: Record<string, (tokens: { content: string }[], index: number) => string> };
  utils: { escapeHtml(text: string): string };
}

/**
 * An inline formula as the editor reads one: "$", no blank or "$" after it,
 * the formula on one line, no blank before the closing "$" and no "$" after it.
 */
function inlineFormula(state: InlineState, silent: boolean): boolean {
  const { src, pos, posMax: end } = state;
  if (src.charCodeAt(pos) !== DOLLAR || (pos > 0 && src.charCodeAt(pos - 1) === DOLLAR)) return false;
  const first = src.charCodeAt(pos + 1);
  if (pos + 1 >= end || first === DOLLAR || first === SPACE || first === NEWLINE) return false;
  let close = pos + 2;
  while (close < end && src.charCodeAt(close) !== DOLLAR && src.charCodeAt(close) !== NEWLINE) close++;
  if (close >= end || src.charCodeAt(close) !== DOLLAR) return false;
  if (src.charCodeAt(close - 1) === SPACE || src.charCodeAt(close + 1) === DOLLAR) return false;
  if (!silent) {
    const token = state.push('math_inline', 'math', 0);
    token.content = src.slice(pos + 1, close);
    token.markup = '$';
  }
  state.pos = close + 1;
  return true;
}

/**
 * Formulas drawn by the bundled KaTeX. Until it has loaded a formula shows as
 * its source, and the transformer's `retransform` hook is called once KaTeX is
 * there so the map can be drawn again.
 */
const formulaStep: ITransformPlugin = {
  name: 'formula',
  transform(hooks) {
    const drawAgain = (): void => hooks.retransform.call();
    hooks.parser.tap((md) => {
      const parser = md as Parser;
      parser.inline.ruler.after('escape', 'math_inline', inlineFormula);
      parser.renderer.rules.math_inline = (tokens, index) => {
        const tex = tokens[index].content;
        const katex = katexReady();
        if (!katex) loadKatex(drawAgain);
        else {
          try {
            // MathML, laid out by the web view itself: the web view paints
            // positioned boxes inside the map's SVG nodes away from their
            // node, and KaTeX's HTML form is made of them.
            return katex.renderToString(tex, { output: 'mathml', throwOnError: false, trust: false, strict: 'ignore' });
          } catch {
            // shown as written
          }
        }
        return parser.utils.escapeHtml(`$${tex}$`);
      };
    });
    return {};
  },
};

/**
 * The transformer the mind map draws with. Markup written in the text is shown
 * as text: the map never builds HTML from the manuscript's own tags.
 */
export function createMindmapTransformer(): Transformer {
  const transformer = new Transformer([...builtInPlugins.filter((step) => KEPT_STEPS.has(step.name)), formulaStep]);
  (transformer.md as Parser).set({ html: false });
  return transformer;
}

import { describe as group, expect, it } from 'vitest';
import { EditorSelection } from '@codemirror/state';
import { describe, mdState } from '../testing';
import { compositionActive, setComposition } from '../composition';
import { diagramBlocks, diagramField } from './diagrams';
import { buildInlineMath, displayBlocks, displayMathField } from './math';
import { buildRevealedTables, tableField } from './tables';
import { katexReady, renderFormula, loadKatex } from './renderers';

const fields = [compositionActive, diagramField, displayMathField, tableField];
const whole = (s: { doc: { length: number } }) => [{ from: 0, to: s.doc.length }];

group('diagram blocks', () => {
  it('takes the source between the fences of mermaid blocks only', () => {
    const state = mdState('```Mermaid \ngraph TD\n  A-->B\n```\n\n```js\nx\n```\n\n```mermaid\nopen');
    expect(diagramBlocks(state).map((b) => b.source)).toEqual(['graph TD\n  A-->B', null]);
  });

  it('draws a widget away from the cursor and the source under it', () => {
    const doc = 'x\n\n```mermaid\ngraph TD\n```\n\n```mermaid\n  \n```\n';
    let state = mdState(`‸${doc}`, fields);
    expect(describe(state, state.field(diagramField).decorations)).toEqual([
      { text: '```mermaid\ngraph TD\n```', kind: 'MermaidWidget' },
    ]);
    state = state.update({ selection: EditorSelection.cursor(doc.indexOf('graph')) }).state;
    expect(state.field(diagramField).decorations.size).toBe(0);
  });
});

group('formulas', () => {
  it('renders display blocks unless blank or revealed', () => {
    const doc = '$$\n  a+b \n$$\n\n$$\n\n$$\n';
    const state = mdState(`${doc}‸`, fields);
    expect(displayBlocks(state).map((b) => b.tex)).toEqual(['a+b', '']);
    expect(describe(state, state.field(displayMathField).decorations)).toEqual([
      { text: '$$\n  a+b \n$$', kind: 'MathWidget' },
    ]);
  });

  it('replaces inline formulas and fades the marks of the one under the cursor', () => {
    const state = mdState('a $x$ b $‸y$', fields);
    expect(describe(state, buildInlineMath(state, whole(state)))).toEqual([
      { text: '$x$', kind: 'MathWidget' },
      { text: '$', kind: 'cm-kestrane-marker-visible' },
      { text: '$y$', kind: 'cm-kestrane-math-source' },
      { text: '$', kind: 'cm-kestrane-marker-visible' },
    ]);
  });

  it('marks the lines of a revealed display block', () => {
    const state = mdState('$$\nx‸\n$$', fields);
    const kinds = describe(state, buildInlineMath(state, whole(state)));
    expect(kinds.filter((k) => k.kind === 'cm-kestrane-math-block-line')).toHaveLength(3);
    expect(kinds.filter((k) => k.kind === 'cm-kestrane-marker-visible').map((k) => k.text)).toEqual(['$$', '$$']);
  });

  it('loads KaTeX on demand and draws bad input as an error, never script', async () => {
    await new Promise<void>((resolve) => {
      loadKatex(resolve);
      if (katexReady()) resolve();
    });
    const bad = renderFormula('\\frac{', false);
    expect('html' in bad && bad.html).toContain('katex-error');
    const href = renderFormula('\\href{javascript:alert(1)}{x}', false);
    expect('html' in href && href.html).not.toMatch(/<a\b|href=/);
  });
});

group('tables', () => {
  it('renders tables away from the cursor and marks revealed ones', () => {
    const doc = '| a | b |\n| - | - |\n| 1 | 2 |\n\nend';
    let state = mdState(`${doc}‸`, fields);
    expect(describe(state, state.field(tableField).decorations)).toEqual([
      { text: '| a | b |\n| - | - |\n| 1 | 2 |', kind: 'TableWidget' },
    ]);
    state = state.update({ selection: EditorSelection.cursor(2) }).state;
    expect(state.field(tableField).decorations.size).toBe(0);
    expect(describe(state, buildRevealedTables(state, whole(state))).map((d) => d.kind)).toEqual([
      'cm-kestrane-table-line',
      'cm-kestrane-table-line',
      'cm-kestrane-table-separator',
      'cm-kestrane-table-line',
    ]);
  });

  it('keeps decorations still while composing', () => {
    let state = mdState('| a |\n| - |\n\nx‸', fields);
    state = state.update({ effects: setComposition.of(true) }).state;
    state = state.update({ selection: EditorSelection.cursor(1) }).state;
    expect(state.field(tableField).decorations.size).toBe(1);
    state = state.update({ effects: setComposition.of(false) }).state;
    state = state.update({ selection: EditorSelection.cursor(2) }).state;
    expect(state.field(tableField).decorations.size).toBe(0);
  });
});

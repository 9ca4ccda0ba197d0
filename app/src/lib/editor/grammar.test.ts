// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { markdownParser } from './grammar';

/** Names and texts of the nodes called `name` in the parse of `doc`. */
function nodes(doc: string, name: string): string[] {
  const out: string[] = [];
  markdownParser.parse(doc).iterate({
    enter(n) {
      if (n.name === name) out.push(doc.slice(n.from, n.to));
    },
  });
  return out;
}

describe('grammar additions', () => {
  it.each([
    ['==mark== here', ['==mark==']],
    ['===x=== no', []],
    ['== spaced==', []],
    ['a==b==c', ['==b==']],
  ])('highlight in %j', (doc, want) => {
    expect(nodes(doc, 'Highlight')).toEqual(want);
  });

  it.each([
    ['cost $x^2$ ok', ['$x^2$']],
    ['$5 and $6', []],
    ['$$x$$ inline', []],
    ['$ x$', []],
    ['$x\ny$', []],
    ['a $b$ and $c$', ['$b$', '$c$']],
  ])('inline math in %j', (doc, want) => {
    expect(nodes(doc, 'InlineMath')).toEqual(want);
  });

  it('display math needs its closing line, and $$ inside a line is not one', () => {
    expect(nodes('$$\nE=mc^2\n$$  \nafter', 'DisplayMath')).toEqual(['$$\nE=mc^2\n$$  ']);
    expect(nodes('$$\nnever closed\n\n# h', 'DisplayMath')).toEqual([]);
    expect(nodes('$$\nnever closed\n\n# h', 'ATXHeading1')).toEqual(['# h']);
    expect(nodes('text $$ x $$ more', 'DisplayMath')).toEqual([]);
    // A fence inside the formula is not code.
    expect(nodes('$$\n```\n$$', 'FencedCode')).toEqual([]);
  });

  it('front matter only at the very start and only when closed', () => {
    expect(nodes('---\ntitle: x\n---\n# H', 'FrontMatter')).toEqual(['---\ntitle: x\n---']);
    expect(nodes('---\ntitle: x\n---\n# H', 'ATXHeading1')).toEqual(['# H']);
    expect(nodes('intro\n\n---\na: b\n---\n', 'FrontMatter')).toEqual([]);
    expect(nodes('---\nno end', 'FrontMatter')).toEqual([]);
  });

  it('footnote references and one-line definitions', () => {
    expect(nodes('see[^1] and [^note] but [^] no', 'FootnoteReference')).toEqual(['[^1]', '[^note]']);
    expect(nodes('[^1]: the note\n', 'FootnoteDefinition')).toEqual(['[^1]: the note']);
    expect(nodes('[^1]:glued\n', 'FootnoteDefinition')).toEqual([]);
    expect(nodes('[^1]: x', 'LinkReference')).toEqual([]);
  });

  it('keeps the GFM base', () => {
    expect(nodes('- [x] done\n', 'Task')).toHaveLength(1);
    expect(nodes('~~gone~~', 'Strikethrough')).toEqual(['~~gone~~']);
    expect(nodes('| a |\n| - |\n| 1 |\n', 'Table')).toHaveLength(1);
  });
});

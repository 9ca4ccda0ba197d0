import type { IPureNode } from 'markmap-common';
import { describe, expect, it } from 'vitest';

import { createMindmapTransformer } from './transformer';
import { applyFold, mindmapSource, overlayKeyAction, sourceLine } from './tree';

const transformer = createMindmapTransformer();
const tree = (text: string): IPureNode => transformer.transform(mindmapSource(text)).root;
const chapter = '# Book\n## One\n### Scene\ntext\n## Two\n### Scene 2\n#### Beat';

// Each node as "  content:fold", indented by depth.
function outline(node: IPureNode, depth = 0): string[] {
  const line = `${'  '.repeat(depth)}${node.content}:${node.payload?.fold ?? 0}`;
  return [line, ...node.children.flatMap((child) => outline(child, depth + 1))];
}

describe('mind-map tree', () => {
  it('shows tags written in a heading as text', () => {
    const root = tree('# Title <img src=x onerror="alert(1)">\n## <b>Bold</b>');
    expect(root.content).toBe('Title &lt;img src=x onerror=&quot;alert(1)&quot;&gt;');
    expect(root.children[0].content).toBe('&lt;b&gt;Bold&lt;/b&gt;');
  });

  it('draws a formula in a heading with the bundled KaTeX, drawing again once it has loaded', async () => {
    const fresh = createMindmapTransformer();
    const drawAgain = new Promise<void>((resolve) => fresh.hooks.retransform.tap(resolve));
    const text = '# Area $\\pi r^2$\n## Costs $5 and $6\n## `$x$` and \\$y$';
    // Until KaTeX is there the formula shows as its source ("$" is written as a reference).
    expect(fresh.transform(text).root.content).toBe('Area &#x24;\\pi r^2&#x24;');
    await drawAgain;
    const root = fresh.transform(text).root;
    expect(root.content).toMatch(
      /^Area <span class="katex"><math .*<annotation encoding="application\/x-tex">\\pi r\^2<\/annotation>/,
    );
    expect(root.children.map((child) => child.content)).toEqual([
      'Costs &#x24;5 and &#x24;6',
      '<code>&#x24;x&#x24;</code> and &#x24;y&#x24;',
    ]);
  });

  it('asks the network for nothing: no step names an outside address, and formulas, code and front matter add nothing to the page', () => {
    const before = document.head.innerHTML;
    const text =
      '---\ntitle: Book\nmarkmap:\n  extraJs: [npm:katex]\n---\n# Area $x^2$\n## Code\n```js\nlet a = 1;\n```\n- $y$ item';
    const { features, frontmatter } = transformer.transform(text);
    const addresses = JSON.stringify([transformer.getAssets(), transformer.getUsedAssets(features), frontmatter]);
    expect(addresses).not.toMatch(/https?:/);
    expect(document.head.innerHTML).toBe(before);
  });

  it('draws an empty document as one empty root', () => {
    const root = applyFold(tree(''), null);
    expect(root).toMatchObject({ content: '', children: [] });
  });

  it('folds at the level and below, only where there are children (a lone title is the root)', () => {
    expect(outline(applyFold(tree(chapter), 2))).toEqual([
      'Book:0',
      '  One:0',
      '    Scene:0',
      '  Two:0',
      '    Scene 2:1',
      '      Beat:0',
    ]);
  });

  it('level 1 shows the root and its children folded; all levels reopens everything', () => {
    const root = applyFold(tree('# A\n## a1\n# B\n## b1'), 1);
    expect(outline(root)).toEqual([':0', '  A:1', '    a1:0', '  B:1', '    b1:0']);
    expect(outline(applyFold(root, null)).every((line) => line.endsWith(':0'))).toBe(true);
  });

  it('knows the line a heading starts on', () => {
    const book = tree(chapter);
    expect(sourceLine(book)).toBe(1);
    expect(sourceLine(book.children[1])).toBe(5);
    expect(sourceLine({ content: '', children: [] })).toBeNull();
  });

  it.each([
    [{ key: 'Escape', metaKey: false, ctrlKey: false }, { kind: 'close' }],
    [{ key: '0', metaKey: true, ctrlKey: false }, { kind: 'fit' }],
    [
      { key: '2', metaKey: false, ctrlKey: true },
      { kind: 'level', level: 2 },
    ],
    [{ key: '2', metaKey: false, ctrlKey: false }, null],
    [{ key: '4', metaKey: false, ctrlKey: true }, null],
  ])('key %j', (event, action) => {
    expect(overlayKeyAction(event)).toEqual(action);
  });
});

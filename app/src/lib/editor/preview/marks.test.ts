import { describe as group, expect, it } from 'vitest';
import { buildMarks, toggleTask } from './marks';
import { describe, mdState } from '../testing';

function marks(doc: string, renderImages = true) {
  const state = mdState(doc);
  return describe(state, buildMarks(state, [{ from: 0, to: state.doc.length }], { renderImages }));
}

group('mark decorations', () => {
  it('fades marks on the cursor line and removes them elsewhere', () => {
    expect(marks('**bold**‸\nnext')).toEqual([
      { text: '**bold**', kind: 'cm-kestrane-bold' },
      { text: '**', kind: 'cm-kestrane-marker-visible' },
      { text: '**', kind: 'cm-kestrane-marker-visible' },
    ]);
    expect(marks('**bold**\nnext‸')).toEqual([
      { text: '**bold**', kind: 'cm-kestrane-bold' },
      { text: '**', kind: 'replace' },
      { text: '**', kind: 'replace' },
    ]);
  });

  it('removes both heading runs and keeps the space after the opening run', () => {
    expect(marks('## Two ##\n‸')).toEqual([
      { text: '##', kind: 'replace' },
      { text: '##', kind: 'replace' },
    ]);
    expect(marks('#   One\n‸')).toEqual([
      { text: '#', kind: 'replace' },
      { text: '   ', kind: 'replace' },
    ]);
  });

  it('does not look inside styled spans', () => {
    const d = marks('**a *b* c**\n‸');
    expect(d.filter((x) => x.kind === 'cm-kestrane-italic')).toEqual([]);
  });

  it('styles link text and hides the target', () => {
    expect(marks('[text](http://x.y)\n‸')).toEqual([
      { text: '[', kind: 'replace' },
      { text: 'text', kind: 'cm-kestrane-link-text' },
      { text: ']', kind: 'replace' },
      { text: '(', kind: 'replace' },
      { text: 'http://x.y', kind: 'replace' },
      { text: ')', kind: 'replace' },
    ]);
  });

  it('draws tasks as boxes and strikes checked ones', () => {
    expect(marks('- [x] done\n‸')).toEqual([
      { text: '- ', kind: 'replace' },
      { text: '[x]', kind: 'CheckboxWidget' },
      { text: ' done', kind: 'cm-kestrane-task-checked' },
    ]);
    expect(marks('- [‸x] done')).toContainEqual({ text: '[x]', kind: 'cm-kestrane-marker-visible' });
    const state = mdState('- [x] a');
    expect(state.update(toggleTask(state, 2)).state.doc.toString()).toBe('- [ ] a');
  });

  it('marks quote, code, rule, footnote and front-matter lines', () => {
    const d = marks('---\na: 1\n---\n> q\n> r\n\n```js\nx\n```\n\n***\n\n[^1]: n\n‸');
    const lines = (cls: string) => d.filter((x) => x.kind === cls).map((x) => x.text);
    expect(lines('cm-kestrane-frontmatter')).toEqual(['@1', '@2', '@3']);
    expect(lines('cm-kestrane-blockquote-line')).toEqual(['@4', '@5']);
    expect(lines('cm-kestrane-codeblock-line')).toEqual(['@7', '@8', '@9']);
    expect(lines('cm-kestrane-hr-widget')).toEqual(['@11']);
    expect(lines('cm-kestrane-footnote-def')).toEqual(['@13']);
    expect(lines('cm-kestrane-hidden')).toEqual(['> ', '> ', '```', 'js', '```', '***']);
  });

  it('shows images inline only while previews are off', () => {
    expect(marks('![alt](a.png)\n‸', true)).toEqual([]);
    expect(marks('![alt](a.png)\n‸', false)).toEqual([
      { text: '![', kind: 'cm-kestrane-hidden' },
      { text: 'alt', kind: 'cm-kestrane-image-inline' },
      { text: '](a.png)', kind: 'cm-kestrane-hidden' },
    ]);
  });
});

import { describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { applyChanges, planSectionMove, sectionMoveChanges } from './sectionMove';

const at = (text: string, line: string) => {
  const i = text.indexOf(line);
  if (i < 0) throw new Error(`no ${line}`);
  return i;
};

function moved(text: string, from: string, to: string): string | null {
  const changes = sectionMoveChanges(text, at(text, from), at(text, to));
  return changes === null ? null : applyChanges(text, changes);
}

const chapter = ['# One', 'a', '## One.1', 'b', '# Two', 'c', '## Two.1', 'd', '# Three', 'e'].join('\n');

describe('section moves', () => {
  it.each([
    [
      'a later section before an earlier one',
      '# Three',
      '# One',
      '# Three\ne\n# One\na\n## One.1\nb\n# Two\nc\n## Two.1\nd\n',
    ],
    [
      'an earlier section with its sub-sections before a later one',
      '# One',
      '# Three',
      '# Two\nc\n## Two.1\nd\n# One\na\n## One.1\nb\n# Three\ne',
    ],
    [
      'a sub-section out of its parent',
      '## Two.1',
      '# One',
      '## Two.1\nd\n# One\na\n## One.1\nb\n# Two\nc\n# Three\ne',
    ],
    [
      'a sub-section to another parent',
      '## One.1',
      '## Two.1',
      '# One\na\n# Two\nc\n## One.1\nb\n## Two.1\nd\n# Three\ne',
    ],
  ])('moves %s', (_, from, to, expected) => {
    expect(moved(chapter, from, to)).toBe(expected);
  });

  it('gives the same text through a real editor transaction, in one step', () => {
    const state = EditorState.create({ doc: chapter });
    const changes = sectionMoveChanges(chapter, at(chapter, '# Three'), at(chapter, '## One.1'))!;
    const tr = state.update({ changes });
    expect(tr.newDoc.toString()).toBe(applyChanges(chapter, changes));
    expect(tr.newDoc.toString()).toBe('# One\na\n# Three\ne\n## One.1\nb\n# Two\nc\n## Two.1\nd\n');
  });

  it('reports where the moved heading lands', () => {
    for (const [from, to] of [
      ['# One', '# Three'],
      ['# Three', '# Two'],
      ['## Two.1', '## One.1'],
    ]) {
      const plan = planSectionMove(chapter, at(chapter, from), at(chapter, to));
      if (plan.kind !== 'move') throw new Error(plan.kind);
      expect(
        applyChanges(chapter, plan.changes)
          .slice(plan.headAt)
          .startsWith(from + '\n'),
      ).toBe(true);
    }
  });

  it('does nothing for a drop on itself or on the heading right after it', () => {
    expect(planSectionMove(chapter, at(chapter, '# Two'), at(chapter, '# Two')).kind).toBe('unchanged');
    expect(planSectionMove(chapter, at(chapter, '# One'), at(chapter, '# Two')).kind).toBe('unchanged');
  });

  it('refuses a target inside the moved section and offsets that are not headings', () => {
    expect(planSectionMove(chapter, at(chapter, '# One'), at(chapter, '## One.1'))).toEqual({
      kind: 'refused',
      reason: 'into-itself',
    });
    expect(planSectionMove(chapter, at(chapter, 'a\n'), at(chapter, '# Two'))).toEqual({
      kind: 'refused',
      reason: 'not-a-heading',
    });
    expect(planSectionMove(chapter, at(chapter, '# One'), chapter.length + 5)).toEqual({
      kind: 'refused',
      reason: 'not-a-heading',
    });
  });

  it('never takes a "#" line in fenced code for a heading, so the fence moves whole', () => {
    const text = '# A\n```\n# not a heading\n```\n# B\nb\n';
    expect(sectionMoveChanges(text, at(text, '# not'), at(text, '# B'))).toBeNull();
    expect(moved(text, '# B', '# A')).toBe('# B\nb\n# A\n```\n# not a heading\n```\n');
  });

  it('refuses to move a section ending in a fence that is never closed', () => {
    const text = '# A\na\n# B\n```\n# code\n';
    expect(planSectionMove(text, at(text, '# B'), at(text, '# A'))).toEqual({ kind: 'refused', reason: 'open-fence' });
    // Other sections still move: the open fence stays last.
    const three = '# A\na\n# B\nb\n# C\n```\n# code\n';
    expect(moved(three, '# A', '# C')).toBe('# B\nb\n# A\na\n# C\n```\n# code\n');
  });

  it('leaves headings inside quotes and lists alone', () => {
    const text = '# A\n> # quoted\n\n# B\n';
    expect(planSectionMove(text, at(text, '# quoted'), at(text, '# A'))).toEqual({ kind: 'refused', reason: 'nested' });
    expect(planSectionMove(text, at(text, '# A'), at(text, '# quoted'))).toEqual({ kind: 'refused', reason: 'nested' });
    expect(moved(text, '# B', '# A')).toBe('# B\n# A\n> # quoted\n\n');
  });

  it('works in UTF-16 offsets past astral characters', () => {
    const text = '# 𠀀章\n文字😀\n# 二\n二\n';
    expect(moved(text, '# 二', '# 𠀀章')).toBe('# 二\n二\n# 𠀀章\n文字😀\n');
  });
});

describe('moveSectionInView', () => {
  it('moves in one undoable transaction and puts the cursor on the moved heading', async () => {
    const { EditorView } = await import('@codemirror/view');
    const { history, undo } = await import('@codemirror/commands');
    const { moveSectionInView } = await import('./moveInView');
    const view = new EditorView({ state: EditorState.create({ doc: chapter, extensions: history() }) });
    expect(moveSectionInView(view, at(chapter, '# Three'), at(chapter, '# Two'))).toBe(true);
    const text = view.state.doc.toString();
    expect(text.slice(view.state.selection.main.head).startsWith('# Three\n')).toBe(true);
    expect(text).toBe('# One\na\n## One.1\nb\n# Three\ne\n# Two\nc\n## Two.1\nd\n');
    undo(view);
    expect(view.state.doc.toString()).toBe(chapter);
    expect(moveSectionInView(view, at(chapter, '# One'), at(chapter, '## One.1'))).toBe(false);
    view.destroy();
  });
});

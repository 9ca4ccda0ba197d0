// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { pillColour, suggestionCount, suggestTags, TagPicker, withTag } from './tagPicker.svelte';

const many = Array.from({ length: 75 }, (_, i) => `tag${String(i).padStart(2, '0')}`);

describe('tag suggestions', () => {
  it('are the available tags not chosen that hold the typed text, at most 60', () => {
    expect(suggestTags(['Fantasy', 'fan fiction', 'Sci-Fi', 'drama'], ['drama'], '  FAN ')).toEqual([
      'Fantasy',
      'fan fiction',
    ]);
    expect(suggestTags(['a', 'b'], ['a'], '')).toEqual(['b']);
    expect(suggestTags(many, [], '')).toHaveLength(60);
    expect(suggestTags(many, [], '').at(-1)).toBe('tag59');
  });

  it('count what is shown, and what is left when more than 60 are', () => {
    expect(suggestionCount(60, 75, 0)).toBe('60/75');
    expect(suggestionCount(60, 75, 15)).toBe('60');
    expect(suggestionCount(3, 75, 0)).toBe('3/75');
    expect(suggestionCount(2, 2, 0)).toBe('2');
  });

  it('add trimmed text once, comparing exactly', () => {
    expect(withTag(['a'], '  b ')).toEqual(['a', 'b']);
    expect(withTag(['a'], 'a')).toEqual(['a']);
    expect(withTag(['a'], 'A')).toEqual(['a', 'A']);
    expect(withTag(['a'], '   ')).toEqual(['a']);
  });

  it('colour a pill by a 32-bit hash of the tag', () => {
    // h = h*31 + unit, wrapped to 32 bits: "a" 97, "ab" 3105, "hello" 99162322, and a long tag that wraps negative.
    expect([pillColour(''), pillColour('a'), pillColour('ab'), pillColour('hello')]).toEqual([0, 1, 3, 4]);
    const long = 'the quick brown fox jumps';
    let h = 0;
    for (const unit of long) h = Number(BigInt.asIntN(32, BigInt(h) * 31n + BigInt(unit.charCodeAt(0))));
    expect(h).toBeLessThan(0);
    expect(pillColour(long)).toBe(Math.abs(h) % 6);
    expect(pillColour('小说')).toBe(pillColour('小说'));
  });
});

describe('TagPicker', () => {
  it('adds with Enter and with a comma, removes the last with Backspace in an empty field', () => {
    const picker = new TagPicker();
    picker.typed(' one ');
    expect(picker.key('Enter')).toBe(true);
    picker.typed('two');
    expect(picker.key(',')).toBe(true);
    picker.typed('one');
    picker.key('Enter');
    expect([picker.chosen, picker.input]).toEqual([['one', 'two'], '']);
    picker.typed('x');
    expect(picker.key('Backspace')).toBe(false);
    picker.typed('');
    expect(picker.key('Backspace')).toBe(true);
    expect(picker.chosen).toEqual(['one']);
    picker.remove('one');
    expect(picker.key('Backspace')).toBe(false);
  });

  it('leaving the field adds what was typed and closes the suggestions', () => {
    const picker = new TagPicker();
    picker.available = ['news'];
    picker.typed('draft');
    expect(picker.showing).toBe(true);
    picker.leave();
    expect([picker.chosen, picker.input, picker.showing]).toEqual([['draft'], '', false]);
  });

  it('picks a suggestion by the arrow keys or by a press, and Escape closes the list first', () => {
    const picker = new TagPicker();
    picker.available = ['Zebra', 'apple', 'news'];
    expect(picker.key('ArrowDown')).toBe(true);
    expect(picker.showing).toBe(true);
    picker.key('ArrowUp');
    expect(picker.highlighted).toBe(2);
    picker.key('ArrowDown');
    expect(picker.highlighted).toBe(0);
    picker.key('Enter');
    expect(picker.chosen).toEqual(['Zebra']);
    expect(picker.suggestions).toEqual(['apple', 'news']);
    picker.typed('NE');
    picker.pick('news');
    expect([picker.chosen, picker.input, picker.showing]).toEqual([['Zebra', 'news'], '', true]);
    expect(picker.key('Escape')).toBe(true);
    expect(picker.showing).toBe(false);
    // The dialog gets the next Escape.
    expect(picker.key('Escape')).toBe(false);
  });

  it('shows no list for a channel without tags, and ignores a failed listing', async () => {
    const picker = new TagPicker();
    await picker.load(async () => ({ status: 'error', error: 'Network error: timed out' }));
    await picker.load(async () => {
      throw new Error('bridge gone');
    });
    picker.typed('x');
    expect([picker.available, picker.showing, picker.key('ArrowDown')]).toEqual([[], false, false]);
    await picker.load(async () => ({ status: 'ok', data: ['News', 'news'] }));
    expect(picker.showing).toBe(true);
  });
});

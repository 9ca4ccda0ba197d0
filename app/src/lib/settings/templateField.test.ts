// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import { TemplateField } from './templateField.svelte';

function field(folder: string | null = '/a', stored = 'A{N}') {
  const written: string[] = [];
  const commit = vi.fn(async (text: string) => {
    if (text.includes('{oops}')) throw new Error(`Invalid template: ${text}`);
    written.push(text);
  });
  return { field: new TemplateField(folder, stored, commit), written };
}

describe('the template field', () => {
  it("shows the next project's template after a switch and never writes the old text there", async () => {
    const { field: f, written } = field();
    f.follow('/b', 'B{N}');
    expect(f.text).toBe('B{N}');
    await f.commit('/b');
    expect(written).toEqual([]);

    // Text typed for /a is dropped when /b's settings arrive.
    f.follow('/a', 'A{N}');
    f.text = 'Chapter {N}';
    f.follow('/b', 'B{N}');
    expect(f.text).toBe('B{N}');
    await f.commit('/b');
    expect(written).toEqual([]);
  });

  it('drops text typed for a folder the window is leaving', async () => {
    const { field: f, written } = field();
    f.text = 'Chapter {N}';
    await f.commit('/b'); // the window has started loading /b
    expect(written).toEqual([]);
    expect(f.text).toBe('A{N}');
  });

  it('commits a change once, shows a refusal, and keeps the text being edited when the stored one changes', async () => {
    const { field: f, written } = field();
    f.text = '{N}-{title}';
    await f.commit('/a');
    await f.commit('/a');
    expect(written).toEqual(['{N}-{title}']);
    f.follow('/a', '{N}-{title}');

    f.text = '{N}-{oops}';
    await f.commit('/a');
    expect(f.error).toBe('Invalid template: {N}-{oops}');
    f.follow('/a', 'Part {N}'); // changed by another window meanwhile
    expect(f.text).toBe('{N}-{oops}');

    f.text = 'Part {N}';
    f.follow('/a', 'Part {N}');
    f.follow('/a', 'Volume {N}');
    expect(f.text).toBe('Volume {N}');
  });
});

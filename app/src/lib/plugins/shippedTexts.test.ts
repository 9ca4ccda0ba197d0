// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { allEnglish as en } from '../i18n/testing/tables';
import { shippedTextKey } from './shippedTexts';

describe('the shipped plug-ins’ texts', () => {
  it('come from the tables for the shipped plug-ins only', () => {
    for (const id of ['canvas', 'kanban', 'mindmap']) {
      for (const field of ['name', 'description'] as const) expect(shippedTextKey(id, field)! in en).toBe(true);
    }
    expect(shippedTextKey('my-plugin', 'name')).toBeNull();
    expect(shippedTextKey('toString', 'name')).toBeNull();
  });
});

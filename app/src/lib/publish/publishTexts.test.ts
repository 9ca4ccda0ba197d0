// @vitest-environment node
import { describe, expect, it } from 'vitest';

import english from '../i18n/parts/publish.en';
import chinese from '../i18n/parts/publish.zh-CN';
import { defaultStatusOf, statusesOf } from './pipeline';

// What the share button and the publish dialog say, and the order of their
// status menus, as writers are told in the documentation.
describe('the publish texts', () => {
  it.each([
    ['publish.shareShort', 'Share / Export / Publish'],
    ['publish.share', 'Share / Export / Publish'],
    ['publish.field.cover', 'Cover image (drag-drop or pick)'],
    ['publish.cover.placeholder', 'Drag image here or click to pick'],
  ] as const)('%s reads %j, and has its Chinese text', (key, text) => {
    expect(english[key]).toBe(text);
    expect(chinese[key]).not.toBe(text);
  });

  it.each([
    ['medium', ['draft', 'unlisted', 'public'], 'public'],
    ['ghost', ['draft', 'published'], 'draft'],
    ['wordpress_com', ['draft', 'pending', 'private', 'publish'], 'draft'],
  ] as const)('offers the statuses of %s in menu order, starting at its default', (platform, order, initial) => {
    expect(statusesOf(platform)).toEqual(order);
    expect(defaultStatusOf(platform)).toBe(initial);
  });
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';

import sharedTitleCases from '../../../../core/tests/fixtures/chapter_title_cases.json';
import { chapterTitle, frontMatterTitle, postFieldsOf } from './frontMatter';

describe("a chapter's title", () => {
  // The same table runs against the back end's reading (core/tests/pandoc_export_test.cpp).
  it.each(sharedTitleCases.map((c) => [c.case, c.text, c.title, c.chapter] as const))(
    '%s',
    (_case, text, title, chapter) => {
      expect(frontMatterTitle(text)).toBe(title);
      expect(chapterTitle(text)).toBe(chapter);
    },
  );
});

describe('the fields a post takes from front matter', () => {
  it.each([
    [
      'a flow list of tags and an excerpt',
      '---\ntitle: 雾港\ntags: [小说, "雾, 港", 小说]\nexcerpt: 一座雾中的港口。\n---\nbody',
      { title: '雾港', tags: ['小说', '雾, 港'], excerpt: '一座雾中的港口。' },
    ],
    [
      'a block list, a description for the excerpt',
      '---\ntags:\n  - fiction\n  - \'night sea\'\ndescription: "A port in fog"\n---\n',
      { title: null, tags: ['fiction', 'night sea'], excerpt: 'A port in fog' },
    ],
    [
      'names between commas, a folded excerpt',
      '---\ntags: 小说，雾港, sea\nsummary: >\n  Fog comes\n  from the sea.\n---\n',
      { title: null, tags: ['小说', '雾港', 'sea'], excerpt: 'Fog comes from the sea.' },
    ],
    ['no front matter', '# t\ntags: [a]\n', { title: null, tags: [], excerpt: null }],
  ])('%s', (_case, text, fields) => {
    expect(postFieldsOf(text)).toEqual(fields);
  });
});

// @vitest-environment node
import { readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

import { allChinese as zhCN, allEnglish as en } from '../i18n/testing/tables';
import { bundledTemplateKey, templateText } from './bundledTexts';

// The suites run from the page's folder, beside the back end's.
const shippedFolder = resolve(process.cwd(), '../core/resources/bundled-templates');

describe('the shipped snippet templates\u2019 texts', () => {
  it('come from both tables for every template the program ships', () => {
    const ids = readdirSync(shippedFolder).map((name) => name.replace(/\.md$/, ''));
    expect(ids.length).toBeGreaterThan(0);
    for (const id of ids) {
      for (const field of ['name', 'description'] as const) {
        const key = bundledTemplateKey('bundled', id, field);
        expect(key, `${id} ${field}`).not.toBeNull();
        expect(en[key!]).toBeTruthy();
        expect(zhCN[key!]).toMatch(/[\u4e00-\u9fff]/);
      }
    }
  });

  it('leave the writer\u2019s own templates their words, a copy of a shipped one included', () => {
    expect(bundledTemplateKey('project', 'chapter', 'name')).toBeNull();
    expect(bundledTemplateKey('bundled', 'my-own', 'name')).toBeNull();
    expect(bundledTemplateKey('bundled', 'toString', 'description')).toBeNull();
  });

  it('show in the panel in the interface’s language', () => {
    const chinese = (key: keyof typeof zhCN) => String(zhCN[key]);
    const shipped = {
      source: 'bundled' as const,
      id: 'chapter',
      name: 'Chapter',
      description: "A new chapter headed with today's date",
    };
    expect(templateText(shipped, 'name', chinese)).toBe('章节');
    expect(templateText(shipped, 'description', chinese)).toBe(zhCN['template.snippet.chapter.description']);
    const own = { source: 'project' as const, id: 'chapter', name: 'My chapter', description: null };
    expect(templateText(own, 'name', chinese)).toBe('My chapter');
    expect(templateText(own, 'description', chinese)).toBe('');
  });
});

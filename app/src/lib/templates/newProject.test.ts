// @vitest-environment node
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import type { Result, TemplateInfo } from '../ipc/bindings';
import { groupByCategory, NewProjectModel, type NewProjectBackend } from './newProject.svelte';

const info = (id: string, category: string, builtin = true): TemplateInfo => ({
  id,
  name: id,
  description: '',
  category,
  builtin,
});
const builtins = [
  info('blank', 'general'),
  info('novel', 'fiction'),
  info('blog', 'non-fiction'),
  info('journal', 'personal'),
];

function setup(
  answer: Result<string, string> = { status: 'ok', data: '/home/u/Documents/Book' },
  templates = builtins,
) {
  const calls: unknown[][] = [];
  const opened: string[] = [];
  let closed = 0;
  const backend: NewProjectBackend = {
    listTemplates: async () => ({ status: 'ok', data: templates }),
    createProjectFromTemplate: async (...args) => {
      calls.push(args);
      return answer;
    },
    defaultProjectLocation: async () => ({ status: 'ok', data: '/home/u/Documents' }),
  };
  let locale = 'en';
  const model = new NewProjectModel({
    backend,
    locale: () => locale,
    openProject: async (path) => opened.push(path),
    close: () => closed++,
  });
  return { model, backend, calls, opened, closed: () => closed, setLocale: (l: string) => (locale = l) };
}

describe('the new-project dialog', () => {
  it('starts with the first template, the documents folder and the default name', async () => {
    const { model } = setup();
    await model.load();
    expect(model.selectedId).toBe('blank');
    expect(model.location).toBe('/home/u/Documents');
    expect(model.name).toBe('My Project');
  });

  it('sends trimmed values and the interface language, opens the result and closes', async () => {
    const { model, calls, opened, closed, setLocale } = setup();
    await model.load();
    model.selectedId = 'novel';
    model.name = '  我的小说  ';
    model.location = ' /home/u/Documents ';
    setLocale('zh-CN');
    expect(await model.create()).toBe(true);
    expect(calls).toEqual([['novel', '我的小说', '/home/u/Documents', 'zh-CN']]);
    expect(opened).toEqual(['/home/u/Documents/Book']);
    expect(closed()).toBe(1);
  });

  it('keeps Create disabled for a blank name or location and keeps the dialog open on failure', async () => {
    const { model, calls, closed } = setup({
      status: 'error',
      error: 'Invalid input: Directory already exists: /d/Book',
    });
    await model.load();
    model.name = '   ';
    expect(model.canCreate).toBe(false);
    expect(await model.create()).toBe(false);
    expect(calls).toEqual([]);
    model.name = 'Book';
    expect(await model.create()).toBe(false);
    expect(model.error).toBe('Invalid input: Directory already exists: /d/Book');
    expect(model.name).toBe('Book');
    expect(model.creating).toBe(false);
    expect(closed()).toBe(0);
  });

  it('groups by category in list order, with an empty category under "other"', async () => {
    const templates = [...builtins, info('mine', 'custom', false), info('loose', '', false)];
    expect([...groupByCategory(templates).keys()]).toEqual([
      'general',
      'fiction',
      'non-fiction',
      'personal',
      'custom',
      'other',
    ]);
    const { model } = setup(undefined, templates);
    await model.load();
    model.category = 'other';
    expect(model.visible.map((t) => t.id)).toEqual(['loose']);
    model.category = null;
    expect(model.visible).toHaveLength(6);
  });
});

describe('the new-project dialog in the writer’s language', () => {
  // The dialog loads the templates' texts, and the errors' beside them.
  beforeAll(() => i18n.loadParts(['templates', 'errors']));
  afterEach(() => void (i18n.locale = 'en'));

  it('says why the templates could not be listed until they can, and why a project was not made', async () => {
    await i18n.load('zh-CN');
    i18n.locale = 'zh-CN';
    const { model, backend } = setup({
      status: 'error',
      error: 'Invalid input: Directory already exists: /书稿/我的小说',
    });
    const listTemplates = backend.listTemplates;
    backend.listTemplates = async () => ({ status: 'error', error: 'IO error: Permission denied (os error 13)' });
    await model.load();
    expect([model.listFailure, model.templates, model.canCreate]).toEqual([
      '无法列出模板：读写错误：权限不足（系统错误 13）',
      [],
      false,
    ]);
    // Try again, once the templates can be read.
    backend.listTemplates = listTemplates;
    await model.load();
    expect([model.listFailure, model.selectedId]).toEqual(['', 'blank']);
    expect(await model.create()).toBe(false);
    expect(model.failure).toBe('/书稿/我的小说 处已有同名的文件夹或文件：请换一个名称或位置。');
  });
});

// @vitest-environment node
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import type { Result, TemplateInfo } from '../ipc/bindings';
import { UserTemplates } from './userTemplates.svelte';

const info = (id: string, builtin: boolean): TemplateInfo => ({
  id,
  name: id,
  description: '',
  category: 'custom',
  builtin,
});

describe('the templates section', () => {
  it('lists only the user templates, saves the project under a trimmed name and shows a refusal', async () => {
    const calls: string[] = [];
    let stored = [info('blank', true), info('noir', false)];
    const section = new UserTemplates({
      listTemplates: async () => ({ status: 'ok', data: stored }),
      deleteTemplate: async (id) => {
        calls.push(`delete ${id}`);
        stored = stored.filter((t) => t.id !== id);
        return { status: 'ok', data: null };
      },
      saveProjectAsTemplate: async (dir, name): Promise<Result<TemplateInfo, string>> => {
        calls.push(`save ${dir} ${name}`);
        if (name === 'Noir') return { status: 'error', error: "Invalid input: Template 'noir' already exists" };
        stored = [...stored, info('saga', false)];
        return { status: 'ok', data: info('saga', false) };
      },
      importTemplateZip: async () => ({ status: 'error', error: 'Invalid template zip: Not a zip archive' }),
    });
    await section.load();
    expect(section.templates.map((t) => t.id)).toEqual(['noir']);
    section.name = '   ';
    expect(section.canSave).toBe(false);
    section.name = ' Noir ';
    expect(await section.save('/p')).toBe(false);
    expect(section.error).toBe("Invalid input: Template 'noir' already exists");
    expect(section.name).toBe(' Noir ');
    section.name = 'Saga';
    expect(await section.save('/p')).toBe(true);
    expect(section.error).toBe('');
    expect(section.name).toBe('');
    expect(section.templates.map((t) => t.id)).toEqual(['noir', 'saga']);
    expect(await section.importZip('/x.zip')).toBe(false);
    expect(section.error).toBe('Invalid template zip: Not a zip archive');
    // Deleting asks first: nothing goes until the writer confirms that template.
    await section.remove('noir');
    section.askDelete('saga');
    await section.remove('noir');
    section.cancelDelete();
    await section.remove('saga');
    expect(calls.filter((call) => call.startsWith('delete'))).toEqual([]);
    section.askDelete('noir');
    await section.remove('noir');
    expect(section.confirmingDelete).toBeNull();
    expect(section.templates.map((t) => t.id)).toEqual(['saga']);
    expect(calls).toEqual(['save /p Noir', 'save /p Saga', 'delete noir']);
  });

  it('shows why a deletion failed and keeps the question open', async () => {
    const section = new UserTemplates({
      listTemplates: async () => ({ status: 'ok', data: [info('noir', false)] }),
      deleteTemplate: async () => ({ status: 'error', error: 'IO error: Permission denied (os error 13)' }),
      saveProjectAsTemplate: async () => ({ status: 'error', error: 'unused' }),
      importTemplateZip: async () => ({ status: 'error', error: 'unused' }),
    });
    await section.load();
    section.askDelete('noir');
    await section.remove('noir');
    expect([section.error, section.confirmingDelete]).toEqual(['IO error: Permission denied (os error 13)', 'noir']);
    expect(section.templates.map((t) => t.id)).toEqual(['noir']);
  });
});

describe('the section in the writer’s language', () => {
  // The settings load the errors' texts, the section the templates'.
  beforeAll(() => i18n.loadParts(['templates', 'errors']));
  afterEach(() => void (i18n.locale = 'en'));

  it('says a refusal, a name that gives no id and a list that could not be read, until it can', async () => {
    await i18n.load('zh-CN');
    i18n.locale = 'zh-CN';
    let listing: Result<TemplateInfo[], string> = {
      status: 'error',
      error: 'IO error: Permission denied (os error 13)',
    };
    const section = new UserTemplates({
      listTemplates: async () => listing,
      deleteTemplate: async () => ({ status: 'error', error: 'File not found: Template not found: noir' }),
      saveProjectAsTemplate: async (_dir, name) => ({
        status: 'error',
        error: `Invalid input: Invalid template id: ${name}`,
      }),
      importTemplateZip: async () => ({
        status: 'error',
        error: 'Invalid input: Zip must contain a .kestrane directory or template.toml',
      }),
    });
    await section.load();
    expect([section.listFailure, section.failure]).toEqual(['无法列出模板：读写错误：权限不足（系统错误 13）', '']);
    listing = { status: 'ok', data: [info('noir', false)] };
    await section.load();
    expect([section.listFailure, section.templates.length]).toEqual(['', 1]);

    section.name = '我的模板';
    await section.save('/p');
    expect(section.failure).toBe(
      '模板的 ID 由名称生成，“我的模板”生成不出可用的 ID：名称请用字母 a–z、数字、空格或连字符。',
    );
    await section.importZip('/kit.zip');
    expect(section.failure).toBe('压缩包里没有模板：模板的顶层应有 .kestrane 文件夹或 template.toml 文件。');
    section.askDelete('noir');
    await section.remove('noir');
    expect(section.failure).toBe('模板“noir”已不存在。');
    // What the back end said stays as it came; the writer reads it in the language of the moment.
    i18n.locale = 'en';
    expect([section.error, section.failure]).toEqual([
      'File not found: Template not found: noir',
      'The template “noir” is no longer there.',
    ]);
  });
});

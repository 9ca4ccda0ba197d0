// @vitest-environment node
import { describe, expect, it } from 'vitest';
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

import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { i18n } from '../../lib/i18n';

// Each project's memory note; a listing of one named in `held` answers only when released.
const notes: Record<string, string> = { '/a': 'Ann is left-handed.', '/b': 'Bo is tall.' };
const held = new Map<string, () => void>();
const written: [string, string][] = [];
vi.mock('../../lib/ipc/bindings', () => ({
  commands: {
    listAiPromptAssets: (dir: string) => {
      const memory = { id: 'memory.md', kind: 'memory', path: `${dir}/.kestrane/ai/memory.md`, name: 'memory' };
      const reply = {
        status: 'ok',
        data: { commands: [], skills: [], memory: { ...memory, content: notes[dir], tooLarge: false, notText: false } },
      };
      return new Promise((resolve) => held.set(dir, () => resolve(reply)));
    },
    writeAiMemory: async (dir: string, body: string, basedOn?: string | null) => {
      // As the back end: nothing written over a note saved since the edit began.
      if (basedOn != null && (notes[dir] ?? '') !== basedOn) return { status: 'ok', data: notes[dir] ?? '' };
      written.push([dir, body]);
      notes[dir] = body;
      return { status: 'ok', data: null };
    },
  },
}));

import { testWindow } from '../../stores/testing/windowContext';
import { windowContext } from '../../stores/window/context';
import { aiPromptsOf } from '../../stores/panels/aiSessions.svelte';
import AiPromptFiles from './AiPromptFiles.svelte';

beforeAll(() => i18n.loadParts(['ai']));

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
});

const settle = () => new Promise((resolve) => setTimeout(resolve));
const button = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('[data-ai-prompts] button')].find((b) => b.textContent === label);

describe('the memory of the prompts panel', () => {
  it('is edited for the project open: a project switched to mid-edit gets no other project’s note saved over its own', async () => {
    const page = testWindow({});
    const prompts = aiPromptsOf(page);
    app = mount(AiPromptFiles, {
      target: document.body,
      props: { hasProject: true, onPick: () => {} },
      context: windowContext(page),
    });
    const listedA = prompts.refresh('/a');
    flushSync();
    // Nothing is offered to edit before the project's note is known.
    expect(button('Edit memory')?.disabled).toBe(true);
    held.get('/a')!();
    await listedA;
    flushSync();
    button('Edit memory')!.click();
    flushSync();
    const box = document.querySelector<HTMLTextAreaElement>('[data-ai-memory]')!;
    expect(box.value).toBe('Ann is left-handed.');

    // The window switches to another project while the edit is open.
    const listedB = prompts.refresh('/b');
    held.get('/b')!();
    await listedB;
    await settle();
    flushSync();
    button('Save memory')?.click();
    await settle();
    expect(written).toEqual([]);
    expect(notes['/b']).toBe('Bo is tall.');
    expect(document.querySelector('[data-ai-prompts] .memory-text')?.textContent).toBe('Bo is tall.');
  });

  it('writes nothing over a note another window saved since the edit began, and a second Save replaces it', async () => {
    const page = testWindow({});
    const prompts = aiPromptsOf(page);
    app = mount(AiPromptFiles, {
      target: document.body,
      props: { hasProject: true, onPick: () => {} },
      context: windowContext(page),
    });
    notes['/c'] = 'Cy is short.';
    const listed = prompts.refresh('/c');
    held.get('/c')!();
    await listed;
    flushSync();
    button('Edit memory')!.click();
    flushSync();
    const box = document.querySelector<HTMLTextAreaElement>('[data-ai-memory]')!;
    box.value = 'Cy is short. Dee sings.';
    box.dispatchEvent(new Event('input'));
    // Another window of the project saves its own edit meanwhile.
    notes['/c'] = 'Cy is short. Ed is blind.';
    written.length = 0;
    button('Save memory')!.click();
    await settle();
    flushSync();
    expect(written).toEqual([]);
    expect(notes['/c']).toBe('Cy is short. Ed is blind.');
    expect(document.querySelector('[data-ai-prompts] [role="alert"]')?.textContent?.trim()).toBe(
      i18n.t('ai.memory.changedElsewhere'),
    );
    // The writer's text stays in the box; the note saved elsewhere is the memory now.
    expect(document.querySelector<HTMLTextAreaElement>('[data-ai-memory]')?.value).toBe('Cy is short. Dee sings.');
    expect(prompts.memory).toBe('Cy is short. Ed is blind.');
    button('Save memory')!.click();
    await settle();
    flushSync();
    expect(written).toEqual([['/c', 'Cy is short. Dee sings.']]);
    expect(document.querySelector('[data-ai-memory]')).toBeNull();
    expect(document.querySelector('[data-ai-prompts] .memory-text')?.textContent).toBe('Cy is short. Dee sings.');
  });
});

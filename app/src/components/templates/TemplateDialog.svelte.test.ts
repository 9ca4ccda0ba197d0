import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

// The project's templates on "disk": each file's text and its version, written over the version named.
const files = new Map<string, { body: string; version: string }>();
let versions = 0;
vi.mock('../../lib/ipc/bindings', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/ipc/bindings')>()),
  commands: {
    listTemplateFiles: async () => ({
      status: 'ok',
      data: [...files.keys()].map((id) => ({ id, source: 'project', name: id, mode: 'insert' })),
    }),
    readTemplateFile: async (_source: string, id: string) => {
      const file = files.get(id);
      return file
        ? {
            status: 'ok',
            data: {
              summary: { id, source: 'project', name: id, mode: 'insert' },
              body: file.body,
              version: file.version,
            },
          }
        : { status: 'error', error: `File not found: project template ${id}.md` };
    },
    writeTemplateFile: async (_dir: string, id: string, _front: unknown, body: string, expected?: string | null) => {
      const there = files.get(id)?.version ?? '';
      if (expected != null && expected !== there)
        return {
          status: 'error',
          error: `Changed on disk: /p/.kestrane/templates/${id}.md changed since it was read; nothing was written`,
        };
      files.set(id, { body, version: `v${++versions}` });
      return { status: 'ok', data: { id, source: 'project', name: id, mode: 'insert' } };
    },
  },
}));

import { i18n } from '../../lib/i18n';
import { testWindow } from '../../stores/testing/windowContext';
import { windowContext } from '../../stores/window/context';
import type { EditorPanes } from '../../stores/documents/editorPanes.svelte';
import type { TabsStore } from '../../stores/documents/tabs.svelte';
import { templateStoreOf } from '../../stores/panels/templateList';
import TemplateDialog, { type TemplateDraft } from './TemplateDialog.svelte';

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  document.body.replaceChildren();
  files.clear();
});

async function until(check: () => boolean) {
  const end = Date.now() + 10_000;
  while (!check() && Date.now() < end) await new Promise((r) => setTimeout(r, 5));
  expect(check()).toBe(true);
}

/** Opens the dialog in a window whose template panel listed the templates on "disk" just before. */
async function open(draft: TemplateDraft) {
  const closed = { done: false };
  // A window without an editor to go back to.
  const page = testWindow({
    editorPanes: { editor: () => undefined } as unknown as EditorPanes,
    tabsStore: { activePaneId: 'pane-1' } as unknown as TabsStore,
  });
  await templateStoreOf(page).refresh('/p');
  app = mount(TemplateDialog, {
    target: document.body,
    props: { projectDir: '/p', draft, onClose: () => (closed.done = true) },
    context: windowContext(page),
  });
  flushSync();
  const body = document.querySelector<HTMLTextAreaElement>('textarea[name=template-body]')!;
  const save = () => [...document.querySelectorAll<HTMLButtonElement>('.buttons button')].at(-1)!;
  return { closed, body, save };
}

describe('the template dialog', () => {
  it('asks before an edit replaces one saved meanwhile in another window, and keeps the writer’s text', async () => {
    await i18n.loadParts(['templates']);
    files.set('scene', { body: 'first', version: 'v0' });
    const { closed, body, save } = await open({
      id: 'scene',
      name: 'Scene',
      mode: 'insert',
      defaultFilename: '',
      description: '',
      body: 'first',
      version: 'v0',
    });
    // The other window saves its edit first.
    files.set('scene', { body: 'saved in the other window', version: 'v-other' });
    body.value = 'first, edited here';
    body.dispatchEvent(new Event('input'));
    flushSync();
    save().click();
    await until(() => document.querySelector('[role=alert]') !== null && save().textContent === 'Replace');
    expect(document.querySelector('[role=alert]')?.textContent).toContain('was changed in another window');
    expect(files.get('scene')?.body).toBe('saved in the other window');
    expect(closed.done).toBe(false);
    expect(body.value).toBe('first, edited here');
    // The writer chose to replace it.
    save().click();
    await until(() => closed.done);
    expect(files.get('scene')?.body).toBe('first, edited here');
  });

  // Made in another window while the dialog was open, or there already when it opened: either is kept unless the
  // writer replaces it, and the writer is told which.
  it.each([
    ['made meanwhile', false, 'A template named “Scene” was saved in another window meanwhile'],
    ['there before the dialog opened', true, 'A template named “Scene” already exists'],
  ])('never writes a new template over one of its name %s; another name keeps both', async (_, before, told) => {
    await i18n.loadParts(['templates']);
    if (before) files.set('scene', { body: 'theirs', version: 'v-other' });
    const { closed, save } = await open({
      id: null,
      name: 'Scene',
      mode: 'insert',
      defaultFilename: '',
      description: '',
      body: 'mine',
      version: '',
    });
    files.set('scene', { body: 'theirs', version: 'v-other' });
    save().click();
    await until(() => save().textContent === 'Replace');
    expect(document.querySelector('[role=alert]')?.textContent).toContain(told);
    const name = document.querySelector<HTMLInputElement>('input[name=template-name]')!;
    name.value = 'Scene two';
    name.dispatchEvent(new Event('input'));
    flushSync();
    expect(save().textContent).toBe('Save');
    save().click();
    await until(() => closed.done);
    expect([files.get('scene')?.body, files.get('scene-two')?.body]).toEqual(['theirs', 'mine']);
  });
});

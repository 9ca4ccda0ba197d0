import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import type { Result, TemplateFileSummary } from '../../lib/ipc/bindings';

// What the back end answers to a listing of the templates.
const listing = vi.hoisted(() => ({ answer: null as unknown }));
vi.mock('../../lib/ipc/bindings', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/ipc/bindings')>()),
  commands: { listTemplateFiles: async () => listing.answer },
}));

import { i18n } from '../../lib/i18n';
import { testWindowContext } from '../../stores/testing/windowContext';
import type { WindowStores } from '../../stores/window/context';
import TemplatePanel from './TemplatePanel.svelte';

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  document.body.replaceChildren();
  i18n.locale = 'en';
});

async function until(check: () => boolean) {
  const end = Date.now() + 10_000;
  while (!check() && Date.now() < end) await new Promise((r) => setTimeout(r, 5));
  expect(check()).toBe(true);
}

describe('the template panel', () => {
  it('says why its templates could not be listed, in the writer’s language, and lists them when tried again', async () => {
    await i18n.loadParts(['templates', 'errors']);
    await i18n.load('zh-CN');
    i18n.locale = 'zh-CN';
    listing.answer = {
      status: 'error',
      error: 'IO error: Permission denied (os error 13)',
    } satisfies Result<TemplateFileSummary[], string>;
    app = mount(TemplatePanel, {
      target: document.body,
      context: testWindowContext({
        templateRequests: { dialog: null },
        useTemplate: async () => null,
        workspace: { projectDir: '/p' },
      } as unknown as Partial<WindowStores>),
    });
    const told = () => document.querySelector('[data-templates-list-failed]');
    await until(() => told() !== null);
    expect(told()?.textContent).toContain('无法列出模板：读写错误：权限不足（系统错误 13）');
    const retry = told()!.querySelector('button')!;
    expect(retry.textContent).toBe('重试');

    listing.answer = {
      status: 'ok',
      data: [
        {
          id: 'chapter',
          source: 'bundled',
          name: 'Chapter',
          mode: 'new-file',
          description: null,
          defaultFilename: null,
        },
      ],
    } satisfies Result<TemplateFileSummary[], string>;
    retry.click();
    flushSync();
    await until(() => told() === null && document.querySelector('[data-template="chapter"]') !== null);
  });
});

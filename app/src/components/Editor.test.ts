import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n } from '../lib/i18n';
import { flushSync, mount, unmount } from 'svelte';
import Editor from './Editor.svelte';
import { testWindowContext } from '../stores/testing/windowContext';

// The texts this screen brings with it, loaded as the page loads them before it renders.
beforeAll(() => i18n.loadParts(['layout']));

// The editor reaches the window's writing statistics.
const context = testWindowContext({});

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  document.body.replaceChildren();
});

async function until(check: () => boolean) {
  // The first test loads CodeMirror on demand, which takes a while on a busy machine.
  for (let i = 0; i < 2000 && !check(); i++) await new Promise((r) => setTimeout(r, 5));
  expect(check()).toBe(true);
}

describe('Editor component', { timeout: 30_000 }, () => {
  it('loads the editor on demand and reports words and headings', async () => {
    const onStats = vi.fn();
    app = mount(Editor, {
      context,
      target: document.body,
      props: { text: '# Title\n\nHello 中文。', filePath: '/p/a.md', onStats },
    });
    await until(() => document.querySelector('.cm-editor') !== null);
    expect(onStats).toHaveBeenCalledWith(
      expect.objectContaining({ wordCount: 6, headings: [{ level: 1, text: 'Title', from: 0 }] }),
    );
  });

  it('keeps a jump asked for while the view is being built', async () => {
    const onStats = vi.fn();
    const component = mount(Editor, {
      context,
      target: document.body,
      props: { text: 'one\ntwo\nthree\nfour', filePath: '/p/j.md', onStats },
    });
    app = component;
    (component as unknown as { jumpToAbsoluteLine: (line: number) => void }).jumpToAbsoluteLine(3);
    await until(() => document.querySelector('.cm-editor') !== null);
    await until(() => onStats.mock.calls.some(([report]) => report.cursorLine === 3 && report.cursorCol === 1));
  });

  it("builds from the document's text as it is when the editor has loaded, not as it was at mount", async () => {
    let current = 'at mount';
    app = mount(Editor, {
      context,
      target: document.body,
      props: { text: current, readText: () => current, filePath: '/p/r.md' },
    });
    current = 'replaced while loading';
    await until(() => document.querySelector('.cm-editor') !== null);
    expect(document.querySelector('.cm-content')?.textContent).toBe('replaced while loading');
  });

  it('shows the read-only banner for a file of 3.5 MiB or more', async () => {
    app = mount(Editor, {
      context,
      target: document.body,
      props: { text: 'x', filePath: '/p/big.md', treeSize: 4 * 1_048_576 },
    });
    await until(() => document.querySelector('.cm-editor') !== null);
    flushSync();
    expect(document.body.textContent).toContain('Read-only — file is 4.0MB.');
    expect(document.querySelector('.cm-content')?.getAttribute('contenteditable')).toBe('false');
  });

  it('offers a recovery copy after a fresh build and hands the answers on', async () => {
    const checkRecovery = vi.fn();
    const onRecover = vi.fn();
    const onDiscard = vi.fn();
    app = mount(Editor, {
      context,
      target: document.body,
      props: {
        text: 'saved',
        filePath: '/p/ch.md',
        projectDir: '/p',
        checkRecovery,
        recovery: { fileName: 'ch.md', typedSince: true },
        onRecover,
        onDiscard,
      },
    });
    await until(() => checkRecovery.mock.calls.length === 1);
    flushSync();
    expect(document.querySelector('.banner[role=alert]')?.textContent?.replace(/\s+/g, ' ').trim()).toBe(
      'Recovery draft found for "ch.md" Recover keeps what you typed since. Recover Discard',
    );
    const button = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === label)!;
    button('Recover').click();
    button('Discard').click();
    expect([onRecover.mock.calls.length, onDiscard.mock.calls.length]).toEqual([1, 1]);
  });
});

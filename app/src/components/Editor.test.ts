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

  it('offers a recovery draft and puts it in place on Recover', async () => {
    // Tear-down records the writing period; there is no back end here.
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const discard = vi.fn();
    const onChange = vi.fn();
    app = mount(Editor, {
      context,
      target: document.body,
      props: {
        text: 'saved',
        filePath: '/p/ch.md',
        projectDir: '/p',
        onChange,
        checkRecovery: async (path: string) => ({ path, fileName: 'ch.md', draft: 'unsaved work' }),
        discardRecovery: discard,
      },
    });
    await until(() => document.body.textContent?.includes('Recovery draft found for "ch.md"') ?? false);
    const recover = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Recover')!;
    recover.click();
    flushSync();
    expect(document.querySelector('.cm-content')?.textContent).toBe('unsaved work');
    expect(onChange).toHaveBeenCalled();
    expect(discard).toHaveBeenCalledWith('/p/ch.md');
    expect(document.body.textContent).not.toContain('Recovery draft found');
    await unmount(app);
    app = null;
    await until(() => logged.mock.calls.some((c) => c[0] === '[Stats] Failed to record:'));
  });
});

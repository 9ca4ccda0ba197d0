import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { i18n } from '../../lib/i18n';

import { ProjectSearch as SearchStore } from '../../stores/panels/projectSearch.svelte';
import { testWindowContext } from '../../stores/testing/windowContext';
import ProjectSearch from './ProjectSearch.svelte';

// The panel's store over a project search that finds nothing by itself.
const projectSearch = new SearchStore({
  search: async () => ({ status: 'ok', data: [] }),
  projectDir: () => null,
  showFile: async () => true,
  gotoLine: () => {},
  openFailed: () => {},
  timers: {
    set: (callback, ms) => setTimeout(callback, ms),
    clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  },
});
const context = testWindowContext({ projectSearch });

// The texts the panel brings with it, loaded as the page loads them before it renders.
beforeAll(() => i18n.loadParts(['layout', 'errors']));

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  projectSearch.close();
  document.body.replaceChildren();
});

const row = (file: string, line_number: number, line_text: string, match_start: number, match_end: number) => ({
  file_path: `/p/${file}`,
  file_name: file,
  line_number,
  line_text,
  match_start,
  match_end,
});

describe('ProjectSearch panel', () => {
  it('opens on the command, shows grouped rows with the match marked as text, and closes on Escape', () => {
    app = mount(ProjectSearch, { target: document.body, context });
    expect(document.querySelector('.search')).toBeNull();
    projectSearch.open();
    flushSync();
    expect(document.querySelector('.search')).not.toBeNull();
    expect(document.activeElement).toBe(document.querySelector('input.query'));

    projectSearch.results = [
      row('b.md', 2, 'a <b>bold</b> cat', 14, 17),
      row('a.md', 1, 'cat and cat', 8, 11),
      row('b.md', 5, 'cat', 0, 3),
    ];
    flushSync();
    const groups = [...document.querySelectorAll('.group')];
    expect(groups.map((g) => g.querySelector('.file')?.textContent)).toEqual(['b.md', 'a.md']);
    const first = groups[0].querySelector('.row .text')!;
    expect(first.textContent).toBe('a <b>bold</b> cat');
    expect(first.querySelector('b')).toBeNull();
    expect(first.querySelector('mark.search-highlight')?.textContent).toBe('cat');

    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    flushSync();
    expect(document.querySelector('.search')).toBeNull();
  });

  it('closes on a click on the backdrop but not inside the panel', () => {
    app = mount(ProjectSearch, { target: document.body, context });
    projectSearch.open();
    flushSync();
    (document.querySelector('.search') as HTMLElement).click();
    flushSync();
    expect(projectSearch.isOpen).toBe(true);
    (document.querySelector('.backdrop') as HTMLElement).click();
    flushSync();
    expect(projectSearch.isOpen).toBe(false);
  });

  it('says in the interface language that a search could not finish, and no count of rows', async () => {
    app = mount(ProjectSearch, { target: document.body, context });
    projectSearch.open();
    projectSearch.query = 'harbour';
    projectSearch.error = 'IO error: Too many open files (os error 24)';
    flushSync();
    const status = () => document.querySelector('.status');
    expect(status()?.getAttribute('role')).toBe('alert');
    expect(status()?.textContent?.trim()).toBe(
      'The search could not finish: IO error: Too many open files (os error 24)',
    );
    try {
      await i18n.setLocale('zh-CN');
      await i18n.loadParts(['layout', 'errors']);
      flushSync();
      expect(status()?.textContent?.trim()).toBe('搜索未能完成：读写错误：打开的文件过多（系统错误 24）');
    } finally {
      await i18n.setLocale('en');
    }
  });
});

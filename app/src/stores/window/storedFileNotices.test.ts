// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import { formatMessage } from '../../lib/i18n/format';
import { zhCN } from '../../lib/i18n/zh-CN';
import type { StoredFileNotice } from '../../lib/ipc/bindings';
import { NoticeStore, type NoticeTimers } from '../notices/notices.svelte';
import { startStoredFileNotices, storedFileMessage, STORED_FILE_NOTICES_EVENT } from './storedFileNotices';

const settingsFinding: StoredFileNotice = {
  file: 'settings',
  path: '/home/w/.kestrane/settings.json',
  copy: '/home/w/.kestrane/settings.json.bad-1700000000',
  reason: 'expected value at line 1 column 2',
};
const recentFinding: StoredFileNotice = {
  file: 'recent_projects',
  path: '/home/w/.kestrane/recent-projects.json',
  copy: null,
  reason: 'Is a directory (os error 21)',
};

/** The back end's side: findings wait until one window takes them, and each new one is announced to every window. */
function backEnd() {
  const waiting: StoredFileNotice[] = [];
  const handlers = new Set<() => void>();
  const calls: string[] = [];
  const takes: Promise<StoredFileNotice[]>[] = [];
  return {
    calls,
    /** Resolves once every take asked so far has been answered and its window has shown what it took. */
    async answered() {
      await Promise.all(takes);
    },
    find(notice: StoredFileNotice) {
      waiting.push(notice);
      this.announce();
    },
    announce() {
      for (const handler of handlers) handler();
    },
    window(label: string) {
      const timers: NoticeTimers & { pending: Map<number, () => void> } = {
        pending: new Map(),
        set(callback) {
          const id = this.pending.size + 1;
          this.pending.set(id, callback);
          return id;
        },
        clear(handle) {
          this.pending.delete(handle as number);
        },
      };
      const notices = new NoticeStore(timers);
      const stop = startStoredFileNotices({
        takeStoredFileNotices: () => {
          calls.push(`take ${label}`);
          const taken = Promise.resolve(waiting.splice(0));
          takes.push(taken);
          return taken;
        },
        listen: async (event, handler) => {
          expect(event).toBe(STORED_FILE_NOTICES_EVENT);
          calls.push(`listen ${label}`);
          handlers.add(handler);
          return () => handlers.delete(handler);
        },
        show: notices.show,
        console: { warn: vi.fn() },
      });
      return { notices, timers, stop };
    },
  };
}

const shown = (notices: NoticeStore) => notices.items.map((n) => `${n.text} | ${n.detail}`);

describe('stored-file notices', () => {
  it('say which file could not be read and where its copy was kept, in English and Chinese', () => {
    const cases: [StoredFileNotice, string, string][] = [
      [
        settingsFinding,
        'Your settings file /home/w/.kestrane/settings.json could not be read, so the default settings are in use. A copy of it was kept at /home/w/.kestrane/settings.json.bad-1700000000.',
        '无法读取设置文件 /home/w/.kestrane/settings.json，现使用默认设置。该文件的副本已保存在 /home/w/.kestrane/settings.json.bad-1700000000。',
      ],
      [
        recentFinding,
        'The list of recent projects /home/w/.kestrane/recent-projects.json could not be read, so it starts empty. No copy of it could be made, so the list is not saved until the file is mended or removed.',
        '无法读取最近的项目列表 /home/w/.kestrane/recent-projects.json，列表从空白开始。无法为它保存副本，因此在修复或移除该文件之前，列表不会被保存。',
      ],
      [
        { ...settingsFinding, file: 'something-new', path: '/d/x.json', copy: '/d/x.json.bad-1' },
        '/d/x.json could not be read. A copy of it was kept at /d/x.json.bad-1.',
        '无法读取 /d/x.json。该文件的副本已保存在 /d/x.json.bad-1。',
      ],
    ];
    for (const [finding, english, chinese] of cases) {
      const { key, params, detail } = storedFileMessage(finding);
      const notices = new NoticeStore();
      notices.show(key, params, detail);
      expect(shown(notices)).toEqual([`${english} | ${finding.reason}`]);
      expect(formatMessage(zhCN[key as keyof typeof zhCN], params)).toBe(chinese);
    }
  });

  it('show a finding made before the window listened once, and keep it until dismissed', async () => {
    const back = backEnd();
    back.find(settingsFinding);
    const window = back.window('main');
    await vi.waitFor(() => expect(window.notices.items).toHaveLength(1));
    // The handler is in place before the first take, so nothing falls between them.
    expect(back.calls).toEqual(['listen main', 'take main']);
    expect(window.timers.pending.size).toBe(0);
    expect(window.notices.items[0].text).toContain(settingsFinding.copy);

    // An announcement with nothing new, or the same one again, shows nothing more.
    back.find(recentFinding);
    await vi.waitFor(() => expect(window.notices.items).toHaveLength(2));
    back.announce();
    back.announce();
    await back.answered();
    expect(window.notices.items).toHaveLength(2);
    expect(back.calls.filter((c) => c === 'take main')).toHaveLength(4);
    window.notices.dismiss(window.notices.items[0].id);
    expect(shown(window.notices)).toEqual([expect.stringContaining(recentFinding.path)]);
    window.stop();
  });

  it('are shown by one window only, and not after the window stopped listening', async () => {
    const back = backEnd();
    const main = back.window('main');
    const second = back.window('second');
    await vi.waitFor(() => expect(back.calls.filter((c) => c.startsWith('take'))).toHaveLength(2));

    back.find(settingsFinding);
    await vi.waitFor(() => expect(main.notices.items.length + second.notices.items.length).toBe(1));
    await back.answered();
    expect(main.notices.items.length + second.notices.items.length).toBe(1);

    main.stop();
    second.stop();
    back.find(recentFinding);
    await back.answered();
    expect(main.notices.items.length + second.notices.items.length).toBe(1);
  });
});

import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../lib/i18n';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('../../lib/ipc/bindings', () => ({
  commands: {
    getWritingStats: async () => {
      await new Promise((r) => setTimeout(r, 20));
      return {
        status: 'ok',
        data: {
          daily: Array.from({ length: 30 }, (_, i) => ({
            date: `2026-03-${String(i + 1).padStart(2, '0')}`,
            words_written: i === 29 ? 1500 : 0,
            time_minutes: i === 29 ? 75 : 0,
          })),
          total_words: 1234,
          chapters: [
            { file_name: 'a.md', file_path: '/p/a.md', word_count: 234 },
            { file_name: 'b.md', file_path: '/p/b.md', word_count: 1000 },
          ],
          streak_days: 1,
          today_words: 1500,
          today_minutes: 75,
        },
      };
    },
  },
}));

import { testWindowContext } from '../../stores/testing/windowContext';
import { WorkspaceView } from '../../stores/documents/workspace.svelte';
import StatsPanel from './StatsPanel.svelte';

// The texts this screen brings with it, loaded as the page loads them before it renders.
beforeAll(() => i18n.loadParts(['layout', 'stats']));

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
});

// The project the panel reads its goal from.
function openProjectWithGoal(goal: number | null): Map<unknown, unknown> {
  return testWindowContext({
    workspace: new WorkspaceView({
      project: {
        dirPath: '/p',
        name: 'p',
        singleFileMode: false,
        config: goal === null ? null : { writing: { daily_goal: goal } },
      },
      tabs: { panes: [], activePaneId: 'pane-1', splitActive: false, setActivePane: () => {} },
      tree: { revision: 0, findNode: () => undefined },
    }),
  });
}

describe('the statistics panel', () => {
  it('shows today against the project’s goal, the streak and the chapters once loaded', async () => {
    const context = openProjectWithGoal(3000);
    app = mount(StatsPanel, { target: document.body, props: { projectDir: '/p' }, context });
    flushSync();
    expect(document.body.textContent).toContain('Loading...');
    await vi.waitFor(() =>
      expect(document.querySelector('[data-testid=stats-today-words]')?.textContent).toBe('+1500'),
    );
    flushSync();
    const text = document.body.textContent ?? '';
    expect(text).toContain('50% of 3000 goal');
    expect(text).toContain('1h 15m');
    expect(text).toContain('1-day streak');
    expect([...document.querySelectorAll('.chapters .name')].map((el) => el.textContent)).toEqual(['b.md', 'a.md']);
    expect(document.querySelectorAll('.chart .column')).toHaveLength(7);
  });
});

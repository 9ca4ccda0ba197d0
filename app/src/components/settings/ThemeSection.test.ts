import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { i18n } from '../../lib/i18n';
import { flushSync, mount, unmount } from 'svelte';

import ThemeSection from './ThemeSection.svelte';
import { UiStore } from '../../stores/settings/uiStore.svelte';
import { testWindowContext } from '../../stores/testing/windowContext';

// The texts this screen brings with it, loaded as the page loads them before it renders.
beforeAll(() => i18n.loadParts(['settings']));

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  document.body.replaceChildren();
});

describe('the Theme section', () => {
  it('names each theme once and shows the writer no source files', () => {
    app = mount(ThemeSection, { target: document.body, context: testWindowContext({ uiStore: new UiStore() }) });
    flushSync();
    const card = (id: string) =>
      document.querySelector(`[data-theme-card="${id}"] .choose`)!.textContent!.replace(/\s+/g, ' ').trim();
    expect([card('light'), card('dark'), card('sepia'), card('nord')]).toEqual([
      'Light',
      'Dark',
      'Sepia Light',
      'Nord Dark',
    ]);
    expect(document.body.textContent).not.toMatch(/src\/|\.ts\b/);
  });
});

import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { i18n } from '../lib/i18n';
import { LazyStores } from '../stores/window/context';
import { UpdaterStore } from '../stores/window/updater.svelte';
import { updateFlowModule } from '../stores/window/updateSchedule';
import UnsavedChangesDialog from './files/UnsavedChangesDialog.svelte';
import UpdateDialog from './UpdateDialog.svelte';

// The texts this screen brings with it, loaded as the page loads them before it renders.
beforeAll(() => i18n.loadParts(['updater']));

const mounted: ReturnType<typeof mount>[] = [];
afterEach(async () => {
  for (const app of mounted.splice(0).reverse()) await unmount(app);
  document.body.replaceChildren();
});

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

function press(key: string, target: Element | null = document.activeElement): void {
  target?.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  flushSync();
}

// The box of an installed update, as it appears on its own when the download
// ends; the window's update flow is a fake that records what it is asked.
async function installedUpdateBox() {
  const updaterStore = new UpdaterStore();
  const lazy = new LazyStores();
  const flow = { restartForUpdate: vi.fn(async () => {}), deferRestart: vi.fn(() => updaterStore.reset()) };
  lazy.get('updateFlow', () => flow);
  updaterStore.setAvailable('0.3.0', null);
  updaterStore.startDownload(0);
  updaterStore.setReady();
  mounted.push(mount(UpdateDialog, { target: document.body, props: { updates: { updaterStore, lazy } } }));
  flushSync();
  await nextFrame();
  const box = document.querySelector<HTMLElement>('[role=dialog]')!;
  const [later, now] = [...box.querySelectorAll('button')];
  return { updaterStore, flow, box, later, now };
}

describe('the installed update’s box', () => {
  it('takes the keyboard on the box itself; Tab reaches both buttons and Escape restarts later', async () => {
    const { flow, box, later, now } = await installedUpdateBox();
    expect(later.textContent?.trim()).toBe('Restart Later');
    expect(now.textContent?.trim()).toBe('Restart Now');
    // Enter or Space typed as it appears lands on the box, which no key presses.
    expect(document.activeElement).toBe(box);

    press('Tab');
    expect(document.activeElement).toBe(later);
    press('Tab');
    expect(document.activeElement).toBe(now);
    press('Tab');
    expect(document.activeElement).toBe(later);

    press('Escape');
    await vi.waitFor(() => expect(flow.deferRestart).toHaveBeenCalledTimes(1), { timeout: 10_000 });
    expect(flow.restartForUpdate).not.toHaveBeenCalled();
  });

  it('stays under the unsaved-changes question a restart asks, which alone answers its Escape', async () => {
    const { flow, box } = await installedUpdateBox();
    const answers: string[] = [];
    mounted.push(
      mount(UnsavedChangesDialog, {
        target: document.body,
        props: { prompt: { fileNames: 'chapter.md', saveLabel: 'Save' }, onAnswer: (a: string) => answers.push(a) },
      }),
    );
    flushSync();
    await nextFrame();
    const question = document.querySelector<HTMLElement>('[role=dialog][aria-label="Unsaved Changes"]')!;
    expect(question.contains(document.activeElement)).toBe(true);
    // Drawn above the box that was there first, though it comes earlier in the page.
    const layer = (dialog: HTMLElement) => Number((dialog.parentElement as HTMLElement).style.zIndex);
    expect(layer(question)).toBeGreaterThan(layer(box));

    press('Escape');
    expect(answers).toEqual(['cancel']);
    // Whatever the box below would have asked of the flow has reached it by now.
    await updateFlowModule();
    await nextFrame();
    expect(flow.deferRestart).not.toHaveBeenCalled();
  });
});

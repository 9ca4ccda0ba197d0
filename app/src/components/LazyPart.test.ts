import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount, type Component } from 'svelte';

import LazyPart from './LazyPart.svelte';
import Slot from './Slot.svelte';
import { LOAD_LIMIT_MS, withStrings } from '../lib/i18n';
import { lazyModule } from '../lib/lazy/lazyModule';

// Any part, as the screens pass theirs.
type AnyComponent = Component<any>;

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  vi.useRealTimers();
  if (app) await unmount(app);
  app = null;
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  flushSync();
}

describe('LazyPart', () => {
  it('shows a loading state until the part has loaded, then the part with its props', async () => {
    let arrive: (module: { default: typeof Slot }) => void = () => {};
    const part = lazyModule<AnyComponent>(() => new Promise<{ default: typeof Slot }>((resolve) => (arrive = resolve)));
    app = mount(LazyPart, { target: document.body, props: { part, name: 'panel', props: { name: 'outline' } } });
    flushSync();
    const loading = document.querySelector('[data-loading="panel"]');
    expect(loading?.getAttribute('role')).toBe('status');
    expect(loading?.textContent).toContain('Loading…');
    arrive({ default: Slot });
    await settle();
    expect(document.querySelector('[data-loading]')).toBeNull();
    expect(document.querySelector('[data-slot="outline"]')).not.toBeNull();
  });

  it('renders a part loaded before at once', async () => {
    const part = lazyModule<AnyComponent>(async () => ({ default: Slot }));
    await part.load();
    app = mount(LazyPart, { target: document.body, props: { part, name: 'panel', props: { name: 'again' } } });
    flushSync();
    expect(document.querySelector('[data-loading]')).toBeNull();
    expect(document.querySelector('[data-slot="again"]')).not.toBeNull();
  });

  it('names a failed load and tries again on the button', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let attempts = 0;
    const part = lazyModule<AnyComponent>(async () => {
      if (++attempts === 1) throw new Error('asset missing');
      return { default: Slot };
    });
    app = mount(LazyPart, { target: document.body, props: { part, name: 'panel', props: { name: 'retried' } } });
    await settle();
    const alert = document.querySelector('[data-load-failed="panel"]');
    expect(alert?.getAttribute('role')).toBe('alert');
    expect(alert?.textContent).toContain('asset missing');
    alert?.querySelector('button')?.click();
    await settle();
    expect(attempts).toBe(2);
    expect(document.querySelector('[data-slot="retried"]')).not.toBeNull();
  });

  it('says so when the part does not come in time (the web engine lost the request), and loads when tried again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.useFakeTimers();
    let attempts = 0;
    const part = lazyModule<AnyComponent>(
      withStrings([], () => (++attempts === 1 ? new Promise(() => {}) : Promise.resolve({ default: Slot }))),
    );
    app = mount(LazyPart, {
      target: document.body,
      props: { part, name: 'dialog', props: { name: 'late' }, placement: 'overlay' },
    });
    await settle();
    await vi.advanceTimersByTimeAsync(LOAD_LIMIT_MS - 1);
    flushSync();
    expect(document.querySelector('[data-loading="dialog"]')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    const alert = document.querySelector('[data-load-failed="dialog"]');
    expect(alert?.textContent?.trim()).toMatch(/^This part of the window could not be loaded\.\s*Try again$/);
    // From the keyboard: the dialog's Try again has the focus.
    expect(document.activeElement).toBe(alert?.querySelector('button'));
    (document.activeElement as HTMLButtonElement).click();
    await vi.advanceTimersByTimeAsync(0);
    await settle();
    expect(attempts).toBe(2);
    expect(document.querySelector('[data-slot="late"]')).not.toBeNull();
  });
});

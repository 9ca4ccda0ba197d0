import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import AiComposer from './AiComposer.svelte';

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  document.body.replaceChildren();
});

function composer(props: { busy?: boolean; disabled?: boolean }) {
  const onSend = vi.fn();
  const onStop = vi.fn();
  const state = $state({ value: '' });
  app = mount(AiComposer, {
    target: document.body,
    props: {
      get value() {
        return state.value;
      },
      set value(v: string) {
        state.value = v;
      },
      placeholder: 'Ask',
      sendLabel: 'Send',
      stopLabel: 'Stop',
      onSend,
      onStop,
      ...props,
    },
  });
  flushSync();
  const field = document.querySelector('textarea')!;
  const type = (text: string) => {
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
  };
  const press = (key: string, shiftKey = false) => {
    field.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true }));
    flushSync();
  };
  return { onSend, onStop, field, type, press, state };
}

describe('the AI panels’ input', () => {
  it('sends on Enter and empties, keeps Shift+Enter for a new line', () => {
    const c = composer({});
    c.type('Hello');
    c.press('Enter', true);
    expect(c.onSend).not.toHaveBeenCalled();
    c.press('Enter');
    expect(c.onSend).toHaveBeenCalledWith('Hello');
    expect(c.field.value).toBe('');
  });

  it('while a reply comes in, Enter keeps what is written and Escape stops the reply', () => {
    const c = composer({ busy: true });
    c.type('Next question');
    c.press('Enter');
    expect(c.onSend).not.toHaveBeenCalled();
    expect(c.field.value).toBe('Next question');
    expect(document.querySelector('button')?.textContent).toBe('Stop');
    c.press('Escape');
    expect(c.onStop).toHaveBeenCalledTimes(1);
  });

  it('sends nothing while no session runs', () => {
    const c = composer({ disabled: true });
    c.state.value = 'Hi';
    flushSync();
    c.press('Enter');
    expect(c.onSend).not.toHaveBeenCalled();
  });
});

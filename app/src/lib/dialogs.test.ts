// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('./ipc/invoke', () => ({ invoke: vi.fn() }));

import { askToConfirm, showMessage } from './dialogs';
import { invoke } from './ipc/invoke';

const invokeMock = vi.mocked(invoke);

afterEach(() => {
  invokeMock.mockReset();
});

describe('native message boxes', () => {
  it('show a message with an OK button, or the label asked for', async () => {
    invokeMock.mockResolvedValue(true);
    await showMessage('Saved.', { title: 'Kestrane', kind: 'info' });
    await showMessage('Failed.', { title: 'Launcher', kind: 'error', okLabel: 'Close' });
    expect(invokeMock.mock.calls).toEqual([
      ['plugin:dialog|message', { message: 'Saved.', title: 'Kestrane', kind: 'info', okButtonLabel: 'OK' }],
      ['plugin:dialog|message', { message: 'Failed.', title: 'Launcher', kind: 'error', okButtonLabel: 'Close' }],
    ]);
  });

  it('confirm only when the first button was chosen', async () => {
    const options = { title: 'Update', kind: 'warning', okLabel: 'Install', cancelLabel: 'Later' } as const;
    for (const [answer, confirmed] of [
      [true, true],
      [false, false],
      [null, false],
    ] as const) {
      invokeMock.mockResolvedValueOnce(answer);
      expect(await askToConfirm('Install now?', options)).toBe(confirmed);
    }
    expect(invokeMock).toHaveBeenLastCalledWith('plugin:dialog|message', {
      message: 'Install now?',
      title: 'Update',
      kind: 'warning',
      okButtonLabel: 'Install',
      cancelButtonLabel: 'Later',
    });
  });
});

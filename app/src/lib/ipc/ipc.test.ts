import { afterEach, describe, expect, it, vi } from 'vitest';
import { commandUrl, invoke } from './invoke';
import { dispatch, listen, resetListeners } from './events';

function answer(status: number, body: string) {
  return vi.fn(async () => new Response(body, { status }));
}

afterEach(() => {
  vi.unstubAllGlobals();
  resetListeners();
});

describe('invoke', () => {
  it('posts the arguments as JSON to the command address', async () => {
    const fetchMock = answer(200, '{"enabled":false}');
    vi.stubGlobal('fetch', fetchMock);
    await expect(invoke('is_portable_mode')).resolves.toEqual({ enabled: false });
    await invoke('plugin:window|set_title', { value: 'x' });
    const [url, init] = fetchMock.mock.calls[1] as unknown as [string, RequestInit];
    expect(url).toBe('ipc://localhost/plugin%3Awindow%7Cset_title');
    expect(init.method).toBe('POST');
    expect(JSON.parse(init.body as string)).toEqual({ value: 'x' });
  });

  it('rejects with the error value of a failed command', async () => {
    vi.stubGlobal('fetch', answer(400, '"Command nope not found"'));
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('rejects with an Error when the bridge refuses or fails', async () => {
    vi.stubGlobal('fetch', answer(403, ''));
    await expect(invoke('read_file')).rejects.toThrow(/refused by the bridge \(status 403\)/);
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Load failed'))));
    await expect(invoke('read_file')).rejects.toThrow(/did not reach the back end/);
    vi.stubGlobal('fetch', answer(200, '{'));
    await expect(invoke('read_file')).rejects.toThrow(/malformed JSON/);
  });

  it('maps an empty answer to null', async () => {
    vi.stubGlobal('fetch', answer(200, ''));
    await expect(invoke('log_startup_phase', { name: 'x', sinceStartMs: 1 })).resolves.toBeNull();
  });

  it('escapes the command name in the address', () => {
    expect(commandUrl('a/b?c')).toBe('ipc://localhost/a%2Fb%3Fc');
  });
});

describe('listen and dispatch', () => {
  it('delivers a batch in order to the handlers of each event', async () => {
    const seen: string[] = [];
    await listen<number>('tick', (e) => seen.push(`tick:${e.payload}`));
    const unlisten = await listen<string>('other', (e) => seen.push(`other:${e.payload}`));
    dispatch([
      { event: 'tick', payload: 1 },
      { event: 'other', payload: 'a' },
      { event: 'tick', payload: 2 },
      { event: 'unheard', payload: null },
    ]);
    unlisten();
    dispatch([{ event: 'other', payload: 'b' }]);
    expect(seen).toEqual(['tick:1', 'other:a', 'tick:2']);
  });

  it('keeps delivering after a handler throws', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    await listen('e', () => {
      throw new Error('boom');
    });
    await listen('e', (e) => seen.push(e.payload));
    dispatch([{ event: 'e', payload: 7 }]);
    expect(seen).toEqual([7]);
    expect(error).toHaveBeenCalledOnce();
    error.mockRestore();
  });

  it('ignores a repeated unlisten once the event has a new handler', async () => {
    const seen: unknown[] = [];
    const first = await listen('e', () => {});
    first();
    await listen('e', (e) => seen.push(e.payload));
    first();
    dispatch([{ event: 'e', payload: 1 }]);
    expect(seen).toEqual([1]);
  });
});

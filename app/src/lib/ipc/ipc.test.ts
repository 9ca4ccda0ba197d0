import { afterEach, describe, expect, it, vi } from 'vitest';
import { commandUrl, invoke } from './invoke';
import { dispatch, listen, resetListeners } from './events';
import { HELD_REPLY_HEADER, HeldReplyReceiver } from './heldReplies';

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
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => Promise.reject(new TypeError('Load failed'))),
    );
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

describe('a reply held for the page', () => {
  // The scheme answers with a token; the claim of that token is answered (with
  // `claimStatus`) after the shell has handed `handed` to the page's receiver.
  function heldReply(status: number, handed: string | [string, string] | null, claimStatus = 204) {
    return vi.fn(async (url: string) => {
      if (!url.startsWith('ipc://localhost/held-reply/')) {
        return new Response('t0k3n', { status, headers: { [HELD_REPLY_HEADER]: 'held' } });
      }
      expect(url).toBe('ipc://localhost/held-reply/t0k3n');
      if (typeof handed === 'string') expect(window.__KESTRANE_HELD_REPLY__?.('t0k3n', handed)).toBe(true);
      // Through the extension: the reply's longest string and the rest of it.
      if (Array.isArray(handed)) {
        expect(window.__KESTRANE_HELD_REPLY__?.('t0k3n', handed[0], 'memory-file', handed[1])).toBe(true);
      }
      return new Response(null, { status: claimStatus });
    });
  }

  it('resolves or rejects as a reply read from the scheme would', async () => {
    const text = 'x"\\\u2028\u2029\u0001é灯';
    vi.stubGlobal('fetch', heldReply(200, JSON.stringify({ text })));
    await expect(invoke('read_file', { path: '/big' })).resolves.toEqual({ text });
    vi.stubGlobal('fetch', heldReply(400, '"the file is too large"'));
    await expect(invoke('read_file')).rejects.toBe('the file is too large');
    // Split: the string goes back where the token stands, and nowhere else.
    const rest = '{"text":"t0k3n","other":["t0k3","t0k3n2"],"n":1}';
    vi.stubGlobal('fetch', heldReply(200, [text, rest]));
    await expect(invoke('read_file')).resolves.toEqual({ text, other: ['t0k3', 't0k3n2'], n: 1 });
    vi.stubGlobal('fetch', heldReply(400, [text, '"t0k3n"']));
    await expect(invoke('read_file')).rejects.toBe(text);
    vi.stubGlobal('fetch', heldReply(200, [text, '{"text":"t0k3n",']));
    await expect(invoke('read_file')).rejects.toThrow(/malformed JSON/);
  });

  it('fails as the bridge when the body is not handed over', async () => {
    vi.stubGlobal('fetch', heldReply(200, null, 404));
    await expect(invoke('read_file')).rejects.toThrow(
      /reply of command read_file was lost on its way to the page \(status 404\)/,
    );
    vi.stubGlobal('fetch', heldReply(200, null, 204));
    await expect(invoke('read_file')).rejects.toThrow(/status 204/);
    vi.stubGlobal('fetch', heldReply(200, ''));
    await expect(invoke('read_file')).rejects.toThrow(/was lost on its way/);
    expect(window.__KESTRANE_HELD_REPLY__?.('t0k3n', 'late')).toBe(false);
  });

  it('keeps a body only for a token a call waits on, until it is taken', () => {
    const receiver = new HeldReplyReceiver();
    expect(receiver.receive('unasked', '1')).toBe(false);
    receiver.expect('a');
    expect(receiver.receive('a', 42)).toBe(false);
    expect(receiver.receive('a', '2')).toBe(true);
    expect(receiver.receive('a', '3')).toBe(false);
    expect(receiver.take('a')).toEqual({ body: '2' });
    // A rest that does not hold the token is no reply of this call.
    receiver.expect('b');
    expect(receiver.receive('b', 'text', '{"text":"c"}')).toBe(false);
    expect(receiver.receive('b', 'text', '{"text":"b"}')).toBe(true);
    expect(receiver.take('b')).toEqual({ body: 'text', rest: '{"text":"b"}' });
    expect(receiver.take('a')).toBeUndefined();
    expect(receiver.pending).toBe(0);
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

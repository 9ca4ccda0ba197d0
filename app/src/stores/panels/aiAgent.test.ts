// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { dispatch, listen, resetListeners } from '../../lib/ipc/events';
import { readAgentSession } from '../../lib/ai/sessionFiles';
import {
  AiAgentStore,
  MAX_ENTRIES,
  readAgentLine,
  userLine,
  type AgentStreamEvent,
  type AiAgentBackend,
} from './aiAgent.svelte';

function backend() {
  let id = '';
  const spawn = vi.fn(async (req: { session_uuid: string }) => {
    id = req.session_uuid;
    return { status: 'ok' as const, data: id };
  });
  const send = vi.fn(async () => ({ status: 'ok' as const, data: null }));
  const kill = vi.fn(async () => ({ status: 'ok' as const, data: null }));
  const real = { spawn, send, kill, listen } as unknown as AiAgentBackend;
  const emit = (...events: AgentStreamEvent[]) =>
    dispatch(events.map((payload) => ({ event: `claude-stream://${id}`, payload })));
  return { real, spawn, send, kill, emit };
}

const delta = (text: string) =>
  JSON.stringify({ type: 'stream_event', event: { type: 'content_block_delta', delta: { type: 'text_delta', text } } });

describe('AiAgentStore', () => {
  it('runs a session: the project folder given, input as JSON lines, streamed text gathered, the turn ended', async () => {
    resetListeners();
    const b = backend();
    const store = new AiAgentStore(b.real);
    await store.start('/p');
    const [req] = b.spawn.mock.calls[0];
    expect(req).toMatchObject({ cwd: '/p', add_dirs: ['/p'], resume: false });
    expect(req.session_uuid).toMatch(/^[0-9a-f-]{36}$/);
    await store.send('Tighten chapter 2');
    expect(b.send).toHaveBeenCalledWith(req.session_uuid, userLine('Tighten chapter 2'));
    b.emit(
      { kind: 'stdout-line', data: delta('Done') },
      { kind: 'stdout-line', data: delta('.') },
      {
        kind: 'stdout-line',
        data: JSON.stringify({ type: 'assistant', message: { content: [{ type: 'text', text: 'Done.' }] } }),
      },
      { kind: 'stdout-line', data: 'not json {' },
      { kind: 'stdout-line', data: JSON.stringify({ type: 'result' }) },
    );
    expect(store.entries).toEqual([
      { role: 'user', text: 'Tighten chapter 2' },
      { role: 'assistant', text: 'Done.' },
      { role: 'output', text: 'not json {' },
    ]);
    expect(store.busy).toBe(false);
    await store.stop();
    expect(b.kill).toHaveBeenCalledWith(req.session_uuid);
    expect(store.running).toBe(false);
  });

  it('reports a missing agent and an agent that ends with an error status', async () => {
    resetListeners();
    const b = backend();
    b.spawn.mockImplementationOnce(async () => ({ status: 'error', error: 'claude CLI not found on PATH' }) as never);
    const store = new AiAgentStore(b.real);
    await store.start(null);
    expect(store.running).toBe(false);
    expect(store.entries).toEqual([{ role: 'problem', text: 'claude CLI not found on PATH' }]);
    await store.start('/p');
    b.emit({ kind: 'exit', code: 1 });
    expect(store.running).toBe(false);
    expect(store.entries.at(-1)).toEqual({ role: 'problem', text: 'exit 1' });
  });

  it('keeps only the latest entries of an agent that floods', async () => {
    resetListeners();
    const b = backend();
    const store = new AiAgentStore(b.real);
    await store.start('/p');
    b.emit(
      ...Array.from({ length: MAX_ENTRIES + 50 }, (_, i) => ({ kind: 'stderr-line' as const, data: `line ${i}` })),
    );
    expect(store.entries.length).toBe(MAX_ENTRIES);
    expect(store.entries.at(-1)?.text).toBe(`line ${MAX_ENTRIES + 49}`);
  });

  it('reopens a saved session: its entries shown, and starting it resumes the agent conversation under the same id', async () => {
    resetListeners();
    const b = backend();
    const store = new AiAgentStore(b.real);
    await store.start('/p');
    await store.send('Plan chapter 3');
    const id = store.sessionId!;
    const saved = readAgentSession(store.savedText()!);
    expect(saved).toMatchObject({ agentSessionId: id, entries: [{ role: 'user', text: 'Plan chapter 3' }] });

    await store.create();
    expect(b.kill).toHaveBeenCalledWith(id);
    expect(store.entries).toEqual([]);
    await store.restore(saved!);
    expect(store.running).toBe(false);
    expect(store.resumable).toBe(true);
    await store.start('/p');
    expect(b.spawn.mock.calls[1][0]).toMatchObject({ session_uuid: id, resume: true });
    expect(store.entries).toEqual([{ role: 'user', text: 'Plan chapter 3' }]);
    await store.stop();
    await store.start('/p');
    expect(b.spawn.mock.calls[2][0]).toMatchObject({ resume: false });
    expect(b.spawn.mock.calls[2][0].session_uuid).not.toBe(id);
  });

  it('reads lines it does not know as nothing, and bare text as output', () => {
    expect(readAgentLine(JSON.stringify({ type: 'system', subtype: 'init' }))).toEqual({});
    expect(readAgentLine('')).toEqual({});
    expect(readAgentLine('42')).toEqual({ raw: '42' });
  });
});

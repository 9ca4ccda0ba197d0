// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { dispatch, listen, resetListeners } from '../../lib/ipc/events';
import { readTalkSession } from '../../lib/ai/sessionFiles';
import { AiSessionList, type AiFilesBackend } from './aiSessions.svelte';
import {
  AiTalkStore,
  chatRequest,
  insertIntoDocument,
  saveTalkChat,
  type AiStreamEvent,
  type AiTalkBackend,
} from './aiTalk.svelte';
import { OpenDocument } from '../documents/documents.svelte';
import { diskFile } from '../testing/memoryBackend';

const service = { baseUrl: 'https://api.example.com/v1/', apiKey: 'sk-1', model: 'm', systemPrompt: 'Be brief.' };

function piece(text: string): AiStreamEvent {
  return { kind: 'chunk', data: JSON.stringify({ choices: [{ delta: { content: text } }] }) };
}

/** A back end whose stream events go through the page's real event bridge. */
function backend(id = 's1') {
  const cancel = vi.fn(async () => null);
  const start = vi.fn(async () => ({ status: 'ok' as const, data: id }));
  const real: AiTalkBackend = { start, cancel, listen };
  const emit = (...events: AiStreamEvent[]) =>
    dispatch(events.map((payload) => ({ event: `ai-stream://${id}`, payload })));
  return { real, start, cancel, emit };
}

describe('AiTalkStore', () => {
  it('streams a reply piece by piece and ends with done', async () => {
    resetListeners();
    const b = backend();
    const store = new AiTalkStore(b.real);
    await store.send('  Hello ', service);
    expect(store.streaming).toBe(true);
    const [req] = b.start.mock.calls[0] as unknown as [ReturnType<typeof chatRequest>];
    expect(req.url).toBe('https://api.example.com/v1/chat/completions');
    expect(req.headers).toContainEqual(['Authorization', 'Bearer sk-1']);
    expect(JSON.parse(req.body).messages).toEqual([
      { role: 'system', content: 'Be brief.' },
      { role: 'user', content: 'Hello' },
    ]);
    b.emit(piece('Hi'), { kind: 'chunk', data: '{"choices":[{"delta":{}}]}' }, piece(' there'));
    expect(store.messages[1].content).toBe('Hi there');
    b.emit({ kind: 'done' }, piece('late'));
    expect(store.streaming).toBe(false);
    expect(store.messages[1]).toEqual({ role: 'assistant', content: 'Hi there' });
  });

  it('keeps the events of a stream that ended before the page listened', async () => {
    resetListeners();
    const b = backend('fast');
    // The only event arrives between the start's reply and the listen.
    b.start.mockImplementation(async () => {
      b.emit({ kind: 'error', message: '{"error":"bad key"}', status: 401 });
      return { status: 'ok' as const, data: 'fast' };
    });
    const store = new AiTalkStore(b.real);
    await store.send('Hello', service);
    expect(store.streaming).toBe(false);
    expect(store.messages[1].problem).toEqual({ key: 'ai.error.unauthorized', values: { status: 401 } });
  });

  it('tells failures apart: an HTML error page, an empty reply, a refused address', async () => {
    resetListeners();
    const b = backend('h');
    const store = new AiTalkStore(b.real);
    await store.send('one', service);
    b.emit({ kind: 'error', message: '<html><body>Bad gateway</body></html>', status: 502 });
    expect(store.messages[1].problem).toEqual({ key: 'ai.error.status', values: { status: 502, detail: '' } });

    const e = backend('e');
    const second = new AiTalkStore(e.real);
    await second.send('two', service);
    e.emit({ kind: 'done' });
    expect(second.messages[1].problem).toEqual({ key: 'ai.error.empty' });

    const refused: AiTalkBackend = {
      start: async () => ({ status: 'error', error: 'Invalid input: http:// only allowed for localhost, got host x' }),
      cancel: async () => null,
      listen,
    };
    const third = new AiTalkStore(refused);
    await third.send('three', { ...service, baseUrl: 'http://x' });
    expect(third.streaming).toBe(false);
    expect(third.messages[1].problem?.key).toBe('ai.error.failed');
  });

  it('Stop ends the reply at once, keeps what came and cancels the stream', async () => {
    resetListeners();
    const b = backend('s2');
    const store = new AiTalkStore(b.real);
    await store.send('Hello', service);
    b.emit(piece('Part'));
    store.stop();
    expect(store.streaming).toBe(false);
    expect(b.cancel).toHaveBeenCalledWith('s2');
    b.emit(piece(' more'), { kind: 'error', message: 'cancelled', status: null });
    expect(store.messages[1]).toEqual({ role: 'assistant', content: 'Part', problem: { key: 'ai.stopped' } });
  });
});

describe('saving and reopening a chat', () => {
  it('saves the chat under its id (without a reply still streaming), reopens it and saves it again under the same id', async () => {
    resetListeners();
    const b = backend('s3');
    const written: [string, string][] = [];
    const files = {
      listAiSessions: async () => ({ status: 'ok' as const, data: [] }),
      writeAiSession: async (_dir: string, _kind: string, id: string, body: string) => {
        written.push([id, body]);
        return { status: 'ok' as const, data: null };
      },
    } as unknown as AiFilesBackend;
    const sessions = new AiSessionList(files, 'talk', readTalkSession);
    await sessions.refresh('/book');
    const store = new AiTalkStore(b.real);
    expect(await saveTalkChat(store, sessions)).toBe(false);
    expect(sessions.problem).toEqual({ key: 'ai.sessions.nothingToSave' });

    await store.send('Name the inn', service);
    b.emit(piece('The Crow'), { kind: 'done' });
    await store.send('Another', service);
    expect(await saveTalkChat(store, sessions)).toBe(true);
    const [id, body] = written[0];
    expect(id).toBe(store.sessionId);
    const saved = readTalkSession(body);
    expect(saved?.title).toBe('Name the inn');
    expect(saved?.messages).toEqual([
      { role: 'user', content: 'Name the inn' },
      { role: 'assistant', content: 'The Crow' },
      { role: 'user', content: 'Another' },
    ]);

    store.create();
    expect(store.messages).toEqual([]);
    expect(store.sessionId).not.toBe(id);
    store.restore(id, saved!.messages);
    expect(store.messages).toHaveLength(3);
    await saveTalkChat(store, sessions);
    expect(written[1][0]).toBe(id);
  });
});

describe('insertIntoDocument', () => {
  it('changes the document once, through its undoable replacement', () => {
    const doc = new OpenDocument('/p/ch1.md', diskFile('Hello world'));
    const spy = vi.spyOn(doc, 'setText');
    insertIntoDocument(doc, 5, ',');
    expect(doc.text).toBe('Hello, world');
    expect(spy).toHaveBeenCalledTimes(1);
    insertIntoDocument(doc, 999, '!');
    expect(doc.text).toBe('Hello, world!');
    expect(doc.dirty).toBe(true);
  });
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';

import {
  agentSessionText,
  readAgentSession,
  readTalkSession,
  talkSessionText,
  TITLE_LENGTH,
} from '../../lib/ai/sessionFiles';
import type { AiSessionFile, AiSessionKind, Result } from '../../lib/ipc/bindings';
import { AiPromptLibrary, AiSessionList, type AiFilesBackend } from './aiSessions.svelte';

const ok = <T>(data: T): Promise<Result<T, string>> => Promise.resolve({ status: 'ok', data });
const failed = (error: string): Promise<Result<never, string>> => Promise.resolve({ status: 'error', error });

/**
 * A sessions folder in memory that holds the back end's rules: a blank
 * project and an id outside [A-Za-z0-9_-] are refused, a body must be JSON.
 */
function folder(files: Record<string, string> = {}) {
  const calls: string[] = [];
  const check = (dir: string, id?: string) => {
    if (dir.trim() === '') throw new Error('project_dir is required');
    if (id !== undefined && !/^[A-Za-z0-9_-]{1,96}$/.test(id)) throw new Error(`bad id ${id}`);
  };
  let memory: string | null = null;
  const backend: AiFilesBackend = {
    listAiSessions(dir, kind) {
      check(dir);
      calls.push(`list ${kind}`);
      const prefix = `${kind}-`;
      const listed: AiSessionFile[] = Object.keys(files)
        .filter((name) => name.startsWith(prefix))
        .map((name, i) => ({ id: name.slice(prefix.length), kind, path: `${dir}/${name}.json`, updatedAt: 1000 - i }));
      return ok(listed);
    },
    readAiSession(dir, kind: AiSessionKind, id) {
      check(dir, id);
      return ok(files[`${kind}-${id}`] ?? null);
    },
    writeAiSession(dir, kind, id, body) {
      check(dir, id);
      JSON.parse(body);
      calls.push(`write ${kind}-${id}`);
      files[`${kind}-${id}`] = body;
      return ok(null);
    },
    deleteAiSession(dir, kind, id) {
      check(dir, id);
      delete files[`${kind}-${id}`];
      return ok(null);
    },
    listAiPromptAssets(dir) {
      check(dir);
      const asset = (id: string, kind: string, content: string) => ({
        id,
        kind,
        path: `${dir}/.kestrane/ai/${id}`,
        name: id.replace(/^.*\/|\.md$/g, ''),
        content,
        tooLarge: false,
        notText: false,
      });
      return ok({
        commands: [asset('commands/tighten.md', 'command', 'Tighten this.')],
        skills: [],
        memory: memory === null ? null : asset('memory.md', 'memory', memory),
      });
    },
    writeAiMemory(dir, body) {
      check(dir);
      memory = body;
      return ok(null);
    },
  };
  return { backend, files, calls };
}

describe('saved AI conversations', () => {
  it('write and read back a chat and an agent session; the title is the first thing said, shortened', () => {
    const long = 'word '.repeat(40);
    const chat = readTalkSession(
      talkSessionText([
        { role: 'user', content: long },
        { role: 'assistant', content: 'Hi', problem: { key: 'ai.stopped' } },
      ]),
    );
    expect(chat?.messages).toEqual([
      { role: 'user', content: long },
      { role: 'assistant', content: 'Hi', problem: { key: 'ai.stopped' } },
    ]);
    expect(chat?.title.length).toBe(TITLE_LENGTH);
    expect(chat?.title.endsWith('…')).toBe(true);
    const agent = readAgentSession(
      agentSessionText('6f1c2a1e-0000', [
        { role: 'user', text: 'Go' },
        { role: 'output', text: 'ok' },
      ]),
    );
    expect(agent).toMatchObject({
      agentSessionId: '6f1c2a1e-0000',
      title: 'Go',
      entries: [
        { role: 'user', text: 'Go' },
        { role: 'output', text: 'ok' },
      ],
    });
  });

  it.each([
    ['not JSON', '{"kind":"talk",'],
    ['a list', '[]'],
    ['the other kind', agentSessionText('a1b2c3d4', [])],
    ['messages that are not a list', '{"kind":"talk","messages":{}}'],
    ['a message of an unknown role', '{"kind":"talk","messages":[{"role":"system","content":"x"}]}'],
    ['a message without text', '{"kind":"talk","messages":[{"role":"user"}]}'],
  ])('refuse a chat file that is %s', (_what, text) => {
    expect(readTalkSession(text)).toBeNull();
  });

  it.each([
    ['the other kind', talkSessionText([])],
    ['without an agent id', '{"kind":"agent","entries":[]}'],
    ['of an agent id that reads as an option', agentSessionText('--dangerously-skip-permissions', [])],
  ])('refuse an agent session file that is %s', (_what, text) => {
    expect(readAgentSession(text)).toBeNull();
  });

  it('list the project sessions with their titles; a damaged file is marked and the others still open', async () => {
    const { backend } = folder({
      'talk-a1': talkSessionText([{ role: 'user', content: 'Chapter one' }]),
      'talk-broken': '{"kind":"talk","messages":[',
      'agent-z9': agentSessionText('z9', []),
    });
    const list = new AiSessionList(backend, 'talk', readTalkSession);
    await list.refresh('/book');
    expect(list.sessions.map((s) => [s.id, s.title, s.unreadable])).toEqual([
      ['a1', 'Chapter one', false],
      ['broken', '', true],
    ]);
    expect(await list.open('broken')).toBeNull();
    expect(list.problem).toEqual({ key: 'ai.sessions.unreadable' });
    expect((await list.open('a1'))?.messages).toEqual([{ role: 'user', content: 'Chapter one' }]);
    expect(list.problem).toBeNull();
  });

  it('save into the project and list it; delete it; without a project nothing is written and the panel says why', async () => {
    const { backend, files, calls } = folder();
    const list = new AiSessionList(backend, 'talk', readTalkSession);
    await list.refresh(null);
    expect(await list.save('s1', talkSessionText([]))).toBe(false);
    expect(list.problem).toEqual({ key: 'ai.sessions.noProject' });
    expect(calls).toEqual([]);

    await list.refresh('/book');
    expect(await list.save('s1', talkSessionText([{ role: 'user', content: 'Hi' }]))).toBe(true);
    expect(Object.keys(files)).toEqual(['talk-s1']);
    expect(list.sessions.map((s) => s.id)).toEqual(['s1']);
    await list.remove('s1');
    expect(list.sessions).toEqual([]);
  });

  it('show the back end’s refusal of a save and of a listing', async () => {
    const { backend } = folder();
    backend.writeAiSession = () => failed('IO error: Permission denied');
    backend.listAiSessions = () => failed('IO error: Not a directory');
    const list = new AiSessionList(backend, 'agent', readAgentSession);
    await list.refresh('/book');
    expect(list.problem).toEqual({ key: 'ai.sessions.listFailed', values: { detail: 'IO error: Not a directory' } });
    expect(await list.save('a1b2c3d4', agentSessionText('a1b2c3d4', []))).toBe(false);
    expect(list.problem).toEqual({ key: 'ai.sessions.saveFailed', values: { detail: 'IO error: Permission denied' } });
  });

  it('list the prompt files and keep the memory text the writer saves', async () => {
    const { backend } = folder();
    const prompts = new AiPromptLibrary(backend);
    await prompts.refresh('/book');
    expect(prompts.commands.map((c) => c.name)).toEqual(['tighten']);
    expect(prompts.memory).toBe('');
    expect(await prompts.saveMemory('Ann is left-handed.')).toBe(true);
    await prompts.refresh('/book');
    expect(prompts.memory).toBe('Ann is left-handed.');
  });

  it('let no listing answered late stand for the memory: not over a newer listing, a save, or another project', async () => {
    const { backend } = folder();
    // Listings started while `holding` answer only when released.
    let holding = false;
    const held: (() => void)[] = [];
    const prompts = new AiPromptLibrary({
      ...backend,
      listAiPromptAssets: (dir) => {
        const reply = backend.listAiPromptAssets(dir);
        return holding ? new Promise((resolve) => held.push(() => resolve(reply))) : reply;
      },
    });
    const settle = () => new Promise((resolve) => setTimeout(resolve));
    await backend.writeAiMemory('/book', 'Ann is left-handed.');
    await prompts.refresh('/book');

    // Another project: the first one's memory is neither shown nor saved into it before its own is listed.
    holding = true;
    const other = prompts.refresh('/other');
    expect(prompts.memory).toBe('');
    expect(await prompts.saveMemory('Ann is left-handed.')).toBe(false);
    held.shift()!();
    await other;
    expect(await prompts.saveMemory('Bo')).toBe(true);

    // A listing started before a save answers after it.
    const late = prompts.refresh('/other');
    expect(await prompts.saveMemory('Bo and Cy')).toBe(true);
    held.shift()!();
    await late;
    expect(prompts.memory).toBe('Bo and Cy');

    // The panel opened twice, the note changed outside between: the first listing answers last.
    const first = prompts.refresh('/other');
    await backend.writeAiMemory('/other', 'Cy alone');
    const second = prompts.refresh('/other');
    held.pop()!();
    await second;
    held.pop()!();
    await first;
    await settle();
    expect(prompts.memory).toBe('Cy alone');
  });

  // A note too large to read, or saved in another encoding: shown as such, never saved over.
  it.each([
    { kept: { tooLarge: true, notText: false }, shown: 'memoryTooLarge', key: 'ai.memory.tooLarge' },
    { kept: { tooLarge: false, notText: true }, shown: 'memoryNotText', key: 'ai.memory.notText' },
  ] as const)(
    'show a memory note kept as it is ($key) as such, and never save over it',
    async ({ kept, shown, key }) => {
      const { backend } = folder();
      const writes: string[] = [];
      const note = { id: 'memory.md', kind: 'memory', path: '/book/.kestrane/ai/memory.md', name: 'memory' };
      const prompts = new AiPromptLibrary({
        ...backend,
        listAiPromptAssets: () =>
          Promise.resolve({
            status: 'ok',
            data: { commands: [], skills: [], memory: { ...note, content: '', ...kept } },
          }),
        writeAiMemory: (_dir, body) => {
          writes.push(body);
          return Promise.resolve({ status: 'ok', data: null });
        },
      });
      await prompts.refresh('/book');
      expect(prompts[shown]).toBe(true);
      expect(prompts.memory).toBe('');
      expect(await prompts.saveMemory('Ann is left-handed.')).toBe(false);
      expect(writes).toEqual([]);
      expect(prompts.problem).toEqual({ key, values: {} });
    },
  );
});

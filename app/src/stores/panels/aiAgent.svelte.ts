import { commands, type ClaudeSpawnRequest, type Result } from '../../lib/ipc/bindings';
import { listen, type BridgeEvent, type UnlistenFn } from '../../lib/ipc/events';
import { agentSessionText, readAgentSession, type AgentSessionFile } from '../../lib/ai/sessionFiles';
import { AiSessionList } from './aiSessions.svelte';
import type { WindowStoreSet } from '../window/context';

/** What the back end sends on `claude-stream://{id}`. */
export type AgentStreamEvent =
  | { kind: 'stdout-line'; data: string }
  | { kind: 'stderr-line'; data: string }
  | { kind: 'exit'; code: number | null }
  | { kind: 'error'; message: string };

/** What the agent store asks of the back end; the real one is the command bridge. */
export interface AiAgentBackend {
  spawn(req: ClaudeSpawnRequest): Promise<Result<string, string>>;
  send(sessionId: string, line: string): Promise<Result<null, string>>;
  kill(sessionId: string): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent<AgentStreamEvent>) => void): Promise<UnlistenFn>;
}

export interface AgentEntry {
  role: 'user' | 'assistant' | 'output' | 'problem';
  text: string;
}

/** The most entries a session keeps, so that an agent that floods cannot grow the page without end. */
export const MAX_ENTRIES = 1000;

/** One input line of the agent's streaming JSON: a user message. */
export function userLine(text: string): string {
  return JSON.stringify({ type: 'user', message: { role: 'user', content: [{ type: 'text', text }] } });
}

/** What one output line means for the conversation. */
export function readAgentLine(line: string): { text?: string; delta?: string; turnEnded?: boolean; raw?: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(line);
  } catch {
    return line.trim() === '' ? {} : { raw: line };
  }
  if (typeof parsed !== 'object' || parsed === null) return { raw: line };
  const message = parsed as {
    type?: string;
    message?: { content?: { type?: string; text?: string }[] };
    event?: { type?: string; delta?: { type?: string; text?: string } };
  };
  if (message.type === 'stream_event' && message.event?.delta?.type === 'text_delta') {
    return { delta: message.event.delta.text ?? '' };
  }
  if (message.type === 'assistant') {
    const text = (message.message?.content ?? [])
      .filter((c) => c.type === 'text')
      .map((c) => c.text ?? '')
      .join('');
    return text ? { text } : {};
  }
  if (message.type === 'result') return { turnEnded: true };
  return {};
}

/** A session id the agent accepts: a random UUID. */
function newSessionId(): string {
  return crypto.randomUUID();
}

/** One session with the local agent: its conversation, its input and its end. */
export class AiAgentStore {
  entries = $state<AgentEntry[]>([]);
  running = $state(false);
  busy = $state(false);
  sessionId = $state<string | null>(null);
  /** A reopened session not yet running: the next start continues it instead of beginning anew. */
  resumable = $state(false);
  #backend: AiAgentBackend;
  #unlisten: UnlistenFn | null = null;
  #streamedTurn = false;

  constructor(backend: AiAgentBackend) {
    this.#backend = backend;
  }

  /** Starts a session in `projectDir`; its events are listened to before it starts, so none is missed. False when it did not start. */
  async start(projectDir: string | null, options: Partial<ClaudeSpawnRequest> = {}): Promise<boolean> {
    const resume = this.resumable && this.sessionId !== null;
    await this.stop();
    const id = resume && this.sessionId ? this.sessionId : newSessionId();
    if (!resume) this.entries = [];
    this.resumable = false;
    this.sessionId = id;
    this.#unlisten = await this.#backend.listen(`claude-stream://${id}`, ({ payload }) => this.#onEvent(id, payload));
    const started = await this.#backend.spawn({
      cli_path: null,
      cwd: projectDir,
      system_prompt: null,
      add_dirs: projectDir ? [projectDir] : [],
      permission_mode: null,
      model: null,
      extra_args: [],
      ...options,
      resume,
      session_uuid: id,
    });
    if (started.status === 'error') {
      this.#add({ role: 'problem', text: String(started.error) });
      this.#release();
      return false;
    }
    this.running = true;
    return true;
  }

  /** Ends the session shown and clears the panel for a new one. */
  async create(): Promise<void> {
    await this.stop();
    this.entries = [];
    this.sessionId = null;
    this.resumable = false;
  }

  /** Shows a saved session; starting it then continues the agent's conversation. */
  async restore(saved: Pick<AgentSessionFile, 'agentSessionId' | 'entries'>): Promise<void> {
    await this.stop();
    this.entries = saved.entries.map((e) => ({ ...e }));
    this.sessionId = saved.agentSessionId;
    this.resumable = true;
  }

  /** The session as it is saved, or null before it has an id. */
  savedText(): string | null {
    return this.sessionId ? agentSessionText(this.sessionId, $state.snapshot(this.entries) as AgentEntry[]) : null;
  }

  async send(text: string): Promise<void> {
    const message = text.trim();
    if (!message || !this.running || !this.sessionId) return;
    this.#add({ role: 'user', text: message });
    this.busy = true;
    this.#streamedTurn = false;
    const sent = await this.#backend.send(this.sessionId, userLine(message));
    if (sent.status === 'error') {
      this.#add({ role: 'problem', text: String(sent.error) });
      this.busy = false;
    }
  }

  /** Ends the session's process; the end arrives as its exit. */
  async stop(): Promise<void> {
    const id = this.sessionId;
    if (id && this.running) await this.#backend.kill(id);
    this.#release();
  }

  #onEvent(id: string, event: AgentStreamEvent): void {
    if (id !== this.sessionId) return;
    if (event.kind === 'stdout-line') {
      const read = readAgentLine(event.data);
      if (read.delta !== undefined) {
        this.#appendAssistant(read.delta);
        this.#streamedTurn = true;
      } else if (read.text !== undefined && !this.#streamedTurn) {
        this.#appendAssistant(read.text);
      } else if (read.raw !== undefined) {
        this.#add({ role: 'output', text: read.raw });
      }
      if (read.turnEnded) {
        this.busy = false;
        this.#streamedTurn = false;
      }
    } else if (event.kind === 'stderr-line') {
      if (event.data.trim()) this.#add({ role: 'output', text: event.data });
    } else {
      const text =
        event.kind === 'exit' ? (event.code === 0 || event.code === null ? '' : `exit ${event.code}`) : event.message;
      if (text) this.#add({ role: 'problem', text });
      this.#release();
    }
  }

  #appendAssistant(text: string): void {
    const last = this.entries[this.entries.length - 1];
    if (last && last.role === 'assistant') last.text += text;
    else this.#add({ role: 'assistant', text });
  }

  #add(entry: AgentEntry): void {
    this.entries.push(entry);
    if (this.entries.length > MAX_ENTRIES) this.entries.splice(0, this.entries.length - MAX_ENTRIES);
  }

  #release(): void {
    this.running = false;
    this.busy = false;
    this.#unlisten?.();
    this.#unlisten = null;
  }
}

/** The project's saved agent sessions; built when the AI Agent panel first shows. */
export function agentSessionsOf(page: Pick<WindowStoreSet, 'lazy'>): AiSessionList<AgentSessionFile> {
  return page.lazy.get('agentSessions', () => new AiSessionList<AgentSessionFile>(commands, 'agent', readAgentSession));
}

/** The session of the AI Agent panel, over the command bridge; built when the panel first shows. */
export function aiAgentOf(page: Pick<WindowStoreSet, 'lazy'>): AiAgentStore {
  return page.lazy.get('aiAgent', () => {
    return new AiAgentStore({
      spawn: (req) => commands.claudeCliSpawn(req),
      send: (id, line) => commands.claudeCliSend(id, line),
      kill: (id) => commands.claudeCliKill(id),
      listen: (event, handler) => listen<AgentStreamEvent>(event, handler),
    });
  });
}

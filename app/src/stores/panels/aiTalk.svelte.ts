import { commands, type AiFetchRequest, type Result } from '../../lib/ipc/bindings';
import { listen, type BridgeEvent, type UnlistenFn } from '../../lib/ipc/events';
import { newSessionId, readTalkSession, talkSessionText, type TalkSessionFile } from '../../lib/ai/sessionFiles';
import { AiSessionList } from './aiSessions.svelte';
import type { WindowStoreSet } from '../window/context';

/** What the back end sends on `ai-stream://{id}`. */
export type AiStreamEvent =
  { kind: 'chunk'; data: string } | { kind: 'done' } | { kind: 'error'; message: string; status: number | null };

/** What the talk store asks of the back end; the real one is the command bridge. */
export interface AiTalkBackend {
  start(req: AiFetchRequest): Promise<Result<string, string>>;
  cancel(streamId: string): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent<AiStreamEvent>) => void): Promise<UnlistenFn>;
}

/** The service a chat talks to: an endpoint that streams chat completions. */
export interface AiTalkService {
  baseUrl: string;
  apiKey: string;
  model: string;
  systemPrompt?: string;
  /** How freely the model answers (0 to 2); the service's own default when absent. */
  temperature?: number;
}

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
  /** A failed or stopped reply: a translation key and its values. */
  problem?: { key: string; values?: Record<string, string | number> };
}

/** The request of one turn: the whole conversation, streamed back. */
export function chatRequest(service: AiTalkService, messages: readonly ChatMessage[]): AiFetchRequest {
  const history = messages
    .filter((m) => !m.problem || m.content !== '')
    .map((m) => ({ role: m.role, content: m.content }));
  const all = service.systemPrompt ? [{ role: 'system', content: service.systemPrompt }, ...history] : history;
  const headers: [string, string][] = [['Content-Type', 'application/json']];
  if (service.apiKey) headers.push(['Authorization', `Bearer ${service.apiKey}`]);
  return {
    url: `${service.baseUrl.replace(/\/+$/, '')}/chat/completions`,
    headers,
    body: JSON.stringify({
      model: service.model,
      messages: all,
      stream: true,
      ...(service.temperature !== undefined ? { temperature: service.temperature } : {}),
    }),
    sse: true,
  };
}

/** The text a streamed chat-completion piece adds; none for pieces that carry no text. */
export function pieceText(data: string): string {
  try {
    const parsed = JSON.parse(data) as { choices?: { delta?: { content?: unknown } }[] };
    const content = parsed.choices?.[0]?.delta?.content;
    return typeof content === 'string' ? content : '';
  } catch {
    return '';
  }
}

/** A failed reply as the panel tells it. */
export function problemOf(message: string, status: number | null): NonNullable<ChatMessage['problem']> {
  if (status === 401 || status === 403) return { key: 'ai.error.unauthorized', values: { status } };
  if (status !== null) {
    const looksLikePage = /^\s*</.test(message);
    const detail = looksLikePage ? '' : message.slice(0, 300);
    return { key: 'ai.error.status', values: { status, detail } };
  }
  if (message === 'cancelled') return { key: 'ai.stopped' };
  return { key: 'ai.error.failed', values: { detail: message } };
}

/**
 * One chat with an AI service: the messages, the reply streaming in and its
 * Stop. A reply that ends without text, or with an error, says so.
 */
export class AiTalkStore {
  messages = $state<ChatMessage[]>([]);
  streaming = $state(false);
  /** The id the chat is saved under in the project. */
  sessionId = $state(newSessionId());
  /** A failure before the reply started (a refused address, a missing key). */
  problem = $state<ChatMessage['problem'] | null>(null);
  #backend: AiTalkBackend;
  #streamId: string | null = null;
  #unlisten: UnlistenFn | null = null;
  #turn = 0;

  constructor(backend: AiTalkBackend) {
    this.#backend = backend;
  }

  /** Sends `text` and streams the reply into a new assistant message. */
  async send(text: string, service: AiTalkService): Promise<void> {
    const question = text.trim();
    if (question === '' || this.streaming) return;
    this.problem = null;
    if (!service.baseUrl.trim() || !service.model.trim()) {
      this.problem = { key: 'ai.error.notConfigured' };
      return;
    }
    this.messages.push({ role: 'user', content: question });
    const request = chatRequest(service, this.messages);
    this.messages.push({ role: 'assistant', content: '' });
    const reply = this.messages[this.messages.length - 1];
    const turn = ++this.#turn;
    this.streaming = true;
    const started = await this.#backend.start(request);
    if (turn !== this.#turn) {
      // Stopped while the stream was being started.
      if (started.status === 'ok') void this.#backend.cancel(started.data);
      return;
    }
    if (started.status === 'error') {
      reply.problem = problemOf(String(started.error), null);
      this.streaming = false;
      return;
    }
    const id = started.data;
    this.#streamId = id;
    this.#unlisten = await this.#backend.listen(`ai-stream://${id}`, ({ payload }) => {
      if (turn !== this.#turn) return;
      if (payload.kind === 'chunk') {
        reply.content += pieceText(payload.data);
        return;
      }
      if (payload.kind === 'error') reply.problem = problemOf(payload.message, payload.status);
      else if (reply.content === '') reply.problem = { key: 'ai.error.empty' };
      this.#finish();
    });
  }

  /** Ends the reply at once; what arrived stays, marked as stopped. */
  stop(): void {
    if (!this.streaming) return;
    this.#turn++;
    const id = this.#streamId;
    const reply = this.messages[this.messages.length - 1];
    if (reply && reply.role === 'assistant' && !reply.problem) reply.problem = { key: 'ai.stopped' };
    this.#finish();
    if (id) void this.#backend.cancel(id);
  }

  /** Starts a new chat, saved (when it is) under a new id. */
  create(): void {
    this.stop();
    this.messages = [];
    this.problem = null;
    this.sessionId = newSessionId();
  }

  /** Continues a saved chat: its messages, saved again under its own id. */
  restore(id: string, messages: readonly ChatMessage[]): void {
    this.stop();
    this.messages = messages.map((m) => ({ ...m }));
    this.problem = null;
    this.sessionId = id;
  }

  /** The chat as it is saved: a reply still streaming is left out. */
  savedText(): string {
    const done = this.streaming ? this.messages.slice(0, -1) : this.messages;
    return talkSessionText($state.snapshot(done) as ChatMessage[]);
  }

  #finish(): void {
    this.streaming = false;
    this.#streamId = null;
    this.#unlisten?.();
    this.#unlisten = null;
  }
}

/** A document as the assistant changes it: its text and one undoable replacement. */
export interface EditableDocument {
  readonly text: string;
  setText(text: string): void;
}

/** Puts `insert` into the document at `at` (clamped), as one step the writer can undo. */
export function insertIntoDocument(doc: EditableDocument, at: number, insert: string): void {
  const text = doc.text;
  const position = Math.max(0, Math.min(at, text.length));
  doc.setText(text.slice(0, position) + insert + text.slice(position));
}

/** The chat of the AI Talk panel, over the command bridge; built when the panel first shows. */
export function aiTalkOf(page: Pick<WindowStoreSet, 'lazy'>): AiTalkStore {
  return page.lazy.get('aiTalk', () => {
    return new AiTalkStore({
      start: (req) => commands.aiFetchStreamStart(req),
      cancel: (id) => commands.aiFetchStreamCancel(id),
      listen: (event, handler) => listen<AiStreamEvent>(event, handler),
    });
  });
}

/** The project's saved chats; built when the AI Talk panel or the palette first needs them. */
export function talkSessionsOf(page: Pick<WindowStoreSet, 'lazy'>): AiSessionList<TalkSessionFile> {
  return page.lazy.get('talkSessions', () => new AiSessionList<TalkSessionFile>(commands, 'talk', readTalkSession));
}

/** Saves the current chat into the project; true when it was saved. */
export async function saveTalkChat(store: AiTalkStore, sessions: AiSessionList<TalkSessionFile>): Promise<boolean> {
  if (store.messages.length === 0) {
    sessions.problem = { key: 'ai.sessions.nothingToSave' };
    return false;
  }
  return sessions.save(store.sessionId, store.savedText());
}

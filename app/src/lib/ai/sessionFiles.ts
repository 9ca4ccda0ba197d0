// What a saved AI conversation holds in the project's sessions folder, and
// how its text is read back. The back end stores the text as it is given; a
// file that does not read as a conversation of its kind is refused here, so
// one damaged file never stops the others from opening.

export interface SavedTalkMessage {
  role: 'user' | 'assistant';
  content: string;
  problem?: { key: string; values?: Record<string, string | number> };
}

export interface SavedAgentEntry {
  role: 'user' | 'assistant' | 'output' | 'problem';
  text: string;
}

export interface TalkSessionFile {
  version: 1;
  kind: 'talk';
  title: string;
  messages: SavedTalkMessage[];
}

export interface AgentSessionFile {
  version: 1;
  kind: 'agent';
  title: string;
  /** The agent's own id of the conversation, so that it can be resumed. */
  agentSessionId: string;
  entries: SavedAgentEntry[];
}

/** The longest title a session is listed under. */
export const TITLE_LENGTH = 60;

/** A session's title: the first thing the writer said, on one line and shortened. */
export function sessionTitle(firstText: string | undefined): string {
  const line = (firstText ?? '').replace(/\s+/g, ' ').trim();
  return line.length > TITLE_LENGTH ? `${line.slice(0, TITLE_LENGTH - 1)}…` : line;
}

/** A new session id: letters, digits and hyphens, as the sessions folder accepts. */
export function newSessionId(): string {
  return crypto.randomUUID();
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const TALK_ROLES = ['user', 'assistant'];
const AGENT_ROLES = ['user', 'assistant', 'output', 'problem'];

function parseObject(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return isRecord(value) ? value : null;
  } catch {
    return null;
  }
}

/** A saved chat, or null when the text is not one. */
export function readTalkSession(text: string): TalkSessionFile | null {
  const file = parseObject(text);
  if (!file || file.kind !== 'talk' || !Array.isArray(file.messages)) return null;
  const messages: SavedTalkMessage[] = [];
  for (const m of file.messages) {
    if (!isRecord(m) || !TALK_ROLES.includes(m.role as string) || typeof m.content !== 'string') return null;
    const message: SavedTalkMessage = { role: m.role as SavedTalkMessage['role'], content: m.content };
    if (isRecord(m.problem) && typeof m.problem.key === 'string') {
      message.problem = {
        key: m.problem.key,
        ...(isRecord(m.problem.values) ? { values: m.problem.values as Record<string, string> } : {}),
      };
    }
    messages.push(message);
  }
  return { version: 1, kind: 'talk', title: typeof file.title === 'string' ? file.title : '', messages };
}

/** A saved agent session, or null when the text is not one. An agent id that starts with a dash would read as an option of the agent's. */
export function readAgentSession(text: string): AgentSessionFile | null {
  const file = parseObject(text);
  if (
    !file ||
    file.kind !== 'agent' ||
    typeof file.agentSessionId !== 'string' ||
    file.agentSessionId.startsWith('-') ||
    !Array.isArray(file.entries)
  )
    return null;
  const entries: SavedAgentEntry[] = [];
  for (const e of file.entries) {
    if (!isRecord(e) || !AGENT_ROLES.includes(e.role as string) || typeof e.text !== 'string') return null;
    entries.push({ role: e.role as SavedAgentEntry['role'], text: e.text });
  }
  return {
    version: 1,
    kind: 'agent',
    title: typeof file.title === 'string' ? file.title : '',
    agentSessionId: file.agentSessionId,
    entries,
  };
}

export function talkSessionText(messages: readonly SavedTalkMessage[]): string {
  const file: TalkSessionFile = {
    version: 1,
    kind: 'talk',
    title: sessionTitle(messages.find((m) => m.role === 'user')?.content),
    messages: messages.map((m) => ({ role: m.role, content: m.content, ...(m.problem ? { problem: m.problem } : {}) })),
  };
  return JSON.stringify(file);
}

export function agentSessionText(agentSessionId: string, entries: readonly SavedAgentEntry[]): string {
  const file: AgentSessionFile = {
    version: 1,
    kind: 'agent',
    title: sessionTitle(entries.find((e) => e.role === 'user')?.text),
    agentSessionId,
    entries: entries.map((e) => ({ role: e.role, text: e.text })),
  };
  return JSON.stringify(file);
}

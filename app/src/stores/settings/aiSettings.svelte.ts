// The AI panels' settings: the chat service of AI Talk (its address, model
// and key, kept by the back end in the settings file only its owner may read)
// and how AI Agent runs the local agent. The panels and the two settings
// sections share this one store.
import {
  commands,
  type AiSettings,
  type ClaudeSpawnRequest,
  type DetectedCli,
  type Result,
} from '../../lib/ipc/bindings';
import type { AiTalkService } from '../panels/aiTalk.svelte';
import type { WindowStoreSet } from '../window/context';

export interface AiSettingsBackend {
  getAiSettings(): Promise<Result<AiSettings, string>>;
  setAiSettings(settings: AiSettings): Promise<Result<null, string>>;
  claudeCliDetect(): Promise<DetectedCli | null>;
}

/** The permission modes the agent settings offer; empty leaves the agent's own default. */
export const PERMISSION_MODES = ['', 'default', 'acceptEdits', 'plan', 'bypassPermissions'] as const;

export function defaultAiSettings(): AiSettings {
  return {
    talk: { base_url: '', api_key: '', model: '', system_prompt: '', temperature: null },
    agent: { cli_path: '', model: '', permission_mode: '', system_prompt: '', attach_project_root: true },
  };
}

/** Whether AI Talk can send: an address and a model are set. */
export function talkConfigured(settings: AiSettings): boolean {
  return settings.talk.base_url.trim() !== '' && settings.talk.model.trim() !== '';
}

/** The service a chat talks to, with the project's memory text added to its instructions. */
export function talkService(settings: AiSettings, memory = ''): AiTalkService {
  const { base_url, api_key, model, system_prompt, temperature } = settings.talk;
  const prompt = [system_prompt.trim(), memory.trim()].filter(Boolean).join('\n\n');
  return {
    baseUrl: base_url.trim(),
    apiKey: api_key.trim(),
    model: model.trim(),
    systemPrompt: prompt || undefined,
    temperature: temperature ?? undefined,
  };
}

/** What a new agent session is started with, beyond its id and folder. */
export function agentOptions(
  settings: AiSettings,
  projectDir: string | null,
  memory = '',
): Partial<ClaudeSpawnRequest> {
  const { cli_path, model, permission_mode, system_prompt, attach_project_root } = settings.agent;
  const prompt = [system_prompt.trim(), memory.trim()].filter(Boolean).join('\n\n');
  return {
    cli_path: cli_path.trim() || null,
    model: model.trim() || null,
    permission_mode: permission_mode || null,
    system_prompt: prompt || null,
    add_dirs: attach_project_root && projectDir ? [projectDir] : [],
  };
}

/**
 * Why the service address would be refused when a chat is sent: not an
 * address, or plain http to another machine (the bridge only sends http to
 * this computer); null when it is fine or empty.
 */
export function addressProblem(url: string): 'invalid' | 'insecure' | null {
  const text = url.trim();
  if (text === '') return null;
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return 'invalid';
  }
  if (parsed.protocol === 'https:') return null;
  if (parsed.protocol !== 'http:') return 'invalid';
  return ['localhost', '127.0.0.1', '[::1]'].includes(parsed.hostname) ? null : 'insecure';
}

/** A temperature as typed: a number from 0 to 2, or none for an empty field. */
export function parseTemperature(text: string): number | null | 'invalid' {
  if (text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) && value >= 0 && value <= 2 ? value : 'invalid';
}

export class AiSettingsStore {
  settings = $state<AiSettings>(defaultAiSettings());
  /** Whether the stored settings have been read. */
  loaded = $state(false);
  saving = $state(false);
  /** The last failure to read or store, as the back end words it. */
  error = $state('');
  /** The agent found on this machine; undefined until asked, null when none. */
  detected = $state<DetectedCli | null | undefined>(undefined);
  readonly #backend: AiSettingsBackend;
  #loading: Promise<void> | null = null;

  constructor(backend: AiSettingsBackend) {
    this.#backend = backend;
  }

  get talkConfigured(): boolean {
    return talkConfigured(this.settings);
  }

  /** Reads the stored settings (again). */
  load(): Promise<void> {
    this.#loading = (async () => {
      const result = await this.#backend.getAiSettings();
      if (result.status === 'ok') {
        this.settings = { talk: { ...defaultAiSettings().talk, ...result.data.talk }, agent: { ...result.data.agent } };
        this.error = '';
      } else {
        this.error = result.error;
      }
      this.loaded = true;
    })();
    return this.#loading;
  }

  /** Reads the stored settings unless that is done or under way. */
  ensureLoaded(): Promise<void> {
    return this.#loading ?? this.load();
  }

  /** Stores `next` (the form's copy); true when stored. */
  async save(next: AiSettings): Promise<boolean> {
    this.saving = true;
    try {
      const result = await this.#backend.setAiSettings(next);
      if (result.status === 'error') {
        this.error = result.error;
        return false;
      }
      this.error = '';
      this.settings = next;
      this.loaded = true;
      return true;
    } finally {
      this.saving = false;
    }
  }

  /**
   * Asks where the agent is installed. Once asked, only `again` asks anew: the
   * agent panel does when it opens and after a start failed, so an agent
   * installed or moved since is found without a restart.
   */
  async detect(again = false): Promise<void> {
    if (this.detected !== undefined && !again) return;
    this.detected = await this.#backend.claudeCliDetect();
  }
}

/** The window's AI settings, read from the back end on first use. */
export function aiSettingsOf(page: Pick<WindowStoreSet, 'lazy'>): AiSettingsStore {
  return page.lazy.get('aiSettings', () => new AiSettingsStore(commands));
}

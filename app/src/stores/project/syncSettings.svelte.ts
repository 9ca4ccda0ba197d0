// The Sync section's data: a project's WebDAV settings as a form, the
// connection test, the run on demand with its summary, and what a run means
// for open tabs (the files it brought from the server reach them through the
// outside-change handling, once: a clean tab shows the new text, a dirty one
// asks).

import { loadDescriber } from '../../lib/errors/loadDescriber';
import type { MessageParams } from '../../lib/i18n';
import type { Result, SyncConfig, SyncConfigMasked, SyncConflict, SyncStatus } from '../../lib/ipc/bindings';
import { changedPathsOf } from '../../lib/files/changedPaths';
import { withStrings } from '../../lib/i18n';

export interface SyncBackend {
  getSyncConfig(projectDir: string): Promise<Result<SyncConfigMasked, string>>;
  saveSyncConfig(projectDir: string, config: SyncConfig): Promise<Result<null, string>>;
  syncNow(projectDir: string): Promise<Result<SyncStatus, string>>;
  testSyncConnection(
    webdavUrl: string,
    username: string,
    password: string,
    projectDir?: string | null,
  ): Promise<Result<boolean, string>>;
}

export interface SyncEnvironment {
  backend: SyncBackend;
  /** Shows files a run changed on disk in the open tabs (null: it could not say which). */
  filesChanged(projectDir: string, paths: readonly string[] | null): Promise<void>;
  /** Tells the writer something that stays until dismissed (a chapter's other text kept in a copy), with its detail. */
  notify(key: string, params: MessageParams, detail?: string): void;
  /** Restarts the periodic sync after the settings changed. */
  rearm(): Promise<void>;
}

/** The stored password as the back end shows it; sent back, it keeps the stored one. */
export const MASKED_PASSWORD = '****';

/** Why an address deserves a warning: credentials would travel in clear to another machine. */
export function plainHttpToAnotherHost(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url.trim());
  } catch {
    return false;
  }
  if (parsed.protocol !== 'http:') return false;
  const host = parsed.hostname.replace(/^\[|\]$/g, '');
  return !(host === 'localhost' || host === '::1' || /^127\./.test(host));
}

export type SyncActivity = 'idle' | 'loading' | 'saving' | 'testing' | 'syncing';

/** A run's result as the section shows it. */
export interface SyncSummary {
  uploaded: number;
  downloaded: number;
  errors: string[];
  at: string | null;
}

/** What the writer reads about a chapter changed on two computers at once. */
export function conflictNotice(conflict: SyncConflict): { key: string; params: MessageParams } {
  return {
    key: conflict.copy_made_here ? 'notice.syncConflictHere' : 'notice.syncConflictReceived',
    params: { name: conflict.path, copy: conflict.copy },
  };
}

/** Runs one project's sync, brings the files it changed to the open tabs and names kept copies; for the timer and the section alike. */
export async function runSync(
  env: Pick<SyncEnvironment, 'backend' | 'filesChanged' | 'notify'>,
  projectDir: string,
): Promise<Result<SyncStatus, string>> {
  const result = await env.backend.syncNow(projectDir);
  if (result.status !== 'ok') return result;
  const changed = changedPathsOf(result);
  if (result.data.files_downloaded > 0 || (changed !== null && changed.length > 0))
    await env.filesChanged(projectDir, changed);
  for (const conflict of result.data.conflicts) {
    const { key, params } = conflictNotice(conflict);
    env.notify(key, params);
  }
  // A run that stopped for want of room on the disk is told however it started (the timer's too).
  if (result.data.errors.some((error) => error.startsWith('Sync stopped: '))) {
    const notice = (await loadDescriber().catch(() => null))?.noRoomNotice(result.data.errors);
    if (notice) env.notify(notice.key, notice.params);
  }
  return result;
}

/** The texts of a run's problems, loaded with the first automatic run that has one. */
const loadProblemTexts = withStrings(['settings', 'errors'], () => import('../../lib/settings/syncFailure'));

/**
 * The runs of the timer: each as `runSync`, and what it could not do (files
 * not synced, a run ended early) is told in a notice that stays, the
 * problems listed in its detail as the section lists them after a run from
 * the settings. The same problems run after run are told once; a run
 * without any lets the next ones be told again.
 */
export class TimedSync {
  /** The problems of each project's last run that the writer was told of. */
  readonly #told = new Map<string, string>();

  constructor(readonly env: Pick<SyncEnvironment, 'backend' | 'filesChanged' | 'notify'>) {}

  async run(projectDir: string): Promise<Result<SyncStatus, string>> {
    const result = await runSync(this.env, projectDir);
    // A stop for want of room has its own notice; a folder whose sync was turned off meanwhile has nothing to tell.
    const problems =
      result.status === 'ok'
        ? result.data.errors.filter((error) => !error.startsWith('Sync stopped: ') && error !== 'Sync is not enabled')
        : [result.error];
    const told = problems.join('\n');
    if (problems.length === 0) this.#told.delete(projectDir);
    if (problems.length === 0 || this.#told.get(projectDir) === told) return result;
    this.#told.set(projectDir, told);
    const texts = await loadProblemTexts().catch((error: unknown) => void console.error('[Sync] texts:', error));
    if (!texts) return result;
    const { key, params, detail } = texts.timedRunNotice(problems);
    this.env.notify(key, params, detail);
    return result;
  }
}

export class SyncSettings {
  readonly #env: SyncEnvironment;
  #projectDir: string | null = null;

  /** The form; its password is what the writer typed, empty while the stored one is kept. */
  config = $state<SyncConfig>({ enabled: false, webdav_url: '', username: '', password: '', interval_minutes: 30 });
  /** A password is stored for this folder (it is never shown). */
  passwordStored = $state(false);
  activity = $state<SyncActivity>('idle');
  /** The last failure to load, save or run, as the back end words it. */
  error = $state('');
  /** null before a test; then whether the server answered. */
  testResult = $state<boolean | null>(null);
  summary = $state<SyncSummary | null>(null);

  constructor(env: SyncEnvironment) {
    this.#env = env;
  }

  get busy(): boolean {
    return this.activity !== 'idle';
  }

  get insecure(): boolean {
    return plainHttpToAnotherHost(this.config.webdav_url);
  }

  async load(projectDir: string): Promise<void> {
    this.#projectDir = projectDir;
    this.activity = 'loading';
    this.error = '';
    this.testResult = null;
    this.summary = null;
    try {
      const result = await this.#env.backend.getSyncConfig(projectDir);
      if (this.#projectDir !== projectDir) return;
      if (result.status === 'ok') {
        const { password_stored: stored, enabled, webdav_url, username, interval_minutes } = result.data;
        this.config = { enabled, webdav_url, username, password: '', interval_minutes };
        this.passwordStored = stored;
      } else this.error = result.error;
    } finally {
      if (this.#projectDir === projectDir) this.activity = 'idle';
    }
  }

  /** Drops the stored password at the next save. */
  forgetPassword(): void {
    this.passwordStored = false;
    this.config.password = '';
  }

  /** The password to send: the typed one, or the mask that keeps the stored one. */
  #passwordToSend(): string {
    if (this.config.password !== '') return this.config.password;
    return this.passwordStored ? MASKED_PASSWORD : '';
  }

  /** Stores the form; true when it was stored. */
  async save(): Promise<boolean> {
    const dir = this.#projectDir;
    if (dir === null || this.busy) return false;
    this.activity = 'saving';
    this.error = '';
    try {
      const minutes = Math.max(0, Math.min(0xffffffff, Math.floor(Number(this.config.interval_minutes) || 0)));
      const config: SyncConfig = { ...this.config, password: this.#passwordToSend(), interval_minutes: minutes };
      const result = await this.#env.backend.saveSyncConfig(dir, config);
      if (result.status === 'error') {
        this.error = result.error;
        return false;
      }
      this.config = { ...config, password: '' };
      this.passwordStored = config.password !== '';
      await this.#env.rearm();
      return true;
    } finally {
      this.activity = 'idle';
    }
  }

  async test(): Promise<void> {
    if (this.busy) return;
    this.activity = 'testing';
    this.error = '';
    this.testResult = null;
    try {
      const { webdav_url, username } = this.config;
      const result = await this.#env.backend.testSyncConnection(
        webdav_url,
        username,
        this.#passwordToSend(),
        this.#projectDir,
      );
      if (result.status === 'ok') this.testResult = result.data;
      else this.error = result.error;
    } finally {
      this.activity = 'idle';
    }
  }

  /** Saves the form, then runs a sync and keeps its summary. */
  async syncNow(): Promise<void> {
    const dir = this.#projectDir;
    if (dir === null || this.busy) return;
    this.summary = null;
    if (!(await this.save())) return;
    this.activity = 'syncing';
    try {
      const result = await runSync(this.#env, dir);
      if (result.status === 'error') {
        this.error = result.error;
        return;
      }
      const { files_uploaded: uploaded, files_downloaded: downloaded, errors, last_sync: at } = result.data;
      // A run that could not list the server did nothing: its reason is the failure.
      if (at === null && errors.length > 0) {
        this.error = errors[0]!;
        return;
      }
      this.summary = { uploaded, downloaded, errors, at };
    } finally {
      this.activity = 'idle';
    }
  }
}

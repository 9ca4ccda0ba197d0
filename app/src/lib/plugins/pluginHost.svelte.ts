// The page's side of the plug-ins: the list the settings screen shows, switching
// plug-ins on and off, their commands in the palette, and running a command
// against the current document. Plug-in code never runs here: commands run in
// the back end's sandbox and come back as proposed replacements, which this
// store applies through the document store.

import { ALWAYS_SHOWN_EXTENSION_PANELS } from '../layout/rightPanel';
import type { PluginInfo, PluginReplacementResult, RegisteredCommandInfo, Result } from '../ipc/bindings';

/** What the store needs of the back end (the generated bindings in the program). */
export interface PluginBackend {
  listPlugins(): Promise<Result<PluginInfo[], string>>;
  setPluginEnabled(pluginId: string, enabled: boolean): Promise<Result<null, string>>;
  reloadPlugin(pluginId: string): Promise<Result<null, string>>;
  getPluginCommands(): Promise<Result<RegisteredCommandInfo[], string>>;
  setPluginDocumentState(content: string, from: number, to: number, words: number): Promise<Result<null, string>>;
  invokePluginCommand(pluginId: string, commandId: string): Promise<Result<PluginReplacementResult[], string>>;
  scaffoldPlugin(id: string, displayName?: string | null): Promise<Result<string, string>>;
  getPluginsDir(): Promise<Result<string, string>>;
  revealInFileManager(path: string): Promise<Result<null, string>>;
}

/** The document a command runs against: its text, the selection, and how to change it. */
export interface PluginTarget {
  text: string;
  from: number;
  to: number;
  words: number;
  /** The document's text now (the writer may have typed while the command ran). */
  current(): string;
  setText(text: string): void;
}

/** A palette entry for a plug-in command. */
export interface PaletteEntry {
  id: string;
  label: string;
  shortcut: string;
  handler: () => unknown;
}

/** Where palette entries go (the command registry in the program). */
export interface PaletteSink {
  register(entry: PaletteEntry): void;
  unregister(id: string): void;
}

export interface PluginHostEnv {
  backend: PluginBackend;
  palette: PaletteSink;
  /** The active document, or null when no editor is shown. */
  target(): PluginTarget | null;
  /** Records the switch in the settings (per project while a folder is open, else globally). */
  recordEnabled(id: string, enabled: boolean): Promise<unknown>;
  /** The palette label of a panel's toggle. */
  panelLabel(label: string): string;
  /** Tells the writer about a failure: a translation key, its parameters and the back end's detail. */
  notify(key: string, params: Record<string, string | number>, detail: string): void;
}

/** The palette id of a plug-in command. */
export const paletteId = (pluginId: string, commandId: string): string => `plugin:${pluginId}:${commandId}`;

/**
 * Applies replacements proposed by a plug-in to `text`: offsets in UTF-16
 * code units (the editor's), clamped to the text, each taken against the
 * original text; overlapping ones after the first are dropped.
 */
export function applyReplacements(text: string, replacements: readonly PluginReplacementResult[]): string {
  const clamp = (n: number) => Math.max(0, Math.min(text.length, n));
  const ranges = replacements
    .map((r, index) => {
      const a = clamp(r.from);
      const b = clamp(r.to);
      return { from: Math.min(a, b), to: Math.max(a, b), text: r.text, index };
    })
    .sort((x, y) => x.from - y.from || x.index - y.index);
  let out = '';
  let at = 0;
  for (const range of ranges) {
    if (range.from < at) continue;
    out += text.slice(at, range.from) + range.text;
    at = range.to;
  }
  return out + text.slice(at);
}

/**
 * The replacements proposed against `before`, moved onto `after` (the same
 * document once the writer typed on): the writer's changes are taken as one
 * stretch, from the first text that differs to the last. Replacements on
 * either side of it are kept (those after it shifted); null when one touches
 * it, since the command never saw that text.
 */
export function rebaseReplacements(
  before: string,
  after: string,
  replacements: readonly PluginReplacementResult[],
): PluginReplacementResult[] | null {
  if (before === after) return [...replacements];
  const shortest = Math.min(before.length, after.length);
  let start = 0;
  while (start < shortest && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let tail = 0;
  while (
    tail < shortest - start &&
    before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)
  )
    tail++;
  const end = before.length - tail;
  const shift = after.length - before.length;
  const clamp = (n: number) => Math.max(0, Math.min(before.length, n));
  const out: PluginReplacementResult[] = [];
  for (const r of replacements) {
    const a = Math.min(clamp(r.from), clamp(r.to));
    const b = Math.max(clamp(r.from), clamp(r.to));
    if (b <= start) out.push({ from: a, to: b, text: r.text });
    else if (a >= end) out.push({ from: a + shift, to: b + shift, text: r.text });
    else return null;
  }
  return out;
}

/** Whether a plug-in's file handler is in force: switched on, or shipped with the program. */
function handlerInForce(p: PluginInfo): boolean {
  return p.ui?.type === 'file-handler' && (p.enabled || p.builtin);
}

export class PluginHost {
  plugins = $state<PluginInfo[]>([]);
  loading = $state(false);
  /** The last failure of a list or switch, shown in the settings section. */
  error = $state<string | null>(null);
  /** Ids whose switch or reload is running. */
  busy = $state<string[]>([]);
  readonly #env: PluginHostEnv;
  #registered = new Set<string>();

  /**
   * Plug-ins that open files of their own kind, with the label and first
   * extension of each (the "New …" entries of the file tree's menus). A
   * plug-in's page edits its kind of file while the plug-in is switched on;
   * the shipped ones always offer theirs, whose files the program's own board
   * editors open.
   */
  readonly fileHandlers = $derived(
    this.plugins.flatMap((p) => {
      const extension = handlerInForce(p) ? p.ui?.file_extensions?.[0] : undefined;
      return extension ? [{ pluginId: p.id, label: p.ui?.label ?? p.name, extension }] : [];
    }),
  );

  /** The plug-in whose page edits files named like `fileName` (its extensions compared with the lower-cased name). */
  fileHandlerFor(fileName: string): { pluginId: string; label: string; entry: string } | null {
    const name = fileName.toLowerCase();
    for (const p of this.plugins) {
      if (!handlerInForce(p) || !p.ui?.file_extensions?.some((ext) => ext !== '' && name.endsWith(ext))) continue;
      return { pluginId: p.id, label: p.ui.label ?? p.name, entry: p.ui.entry };
    }
    return null;
  }

  #firstList: Promise<void> | null = null;

  /** Settles once the plug-ins have been listed (asking for the list now if nobody has yet). */
  whenListed(): Promise<void> {
    return (this.#firstList ??= this.refresh());
  }

  /** Plug-ins switched on that bring a side panel. */
  readonly panels = $derived(
    this.plugins.flatMap((p) =>
      p.enabled && p.ui?.type === 'panel' ? [{ pluginId: p.id, label: p.ui.label ?? p.name, entry: p.ui.entry }] : [],
    ),
  );
  /** The plug-in panel shown in the right-hand area, if any. */
  activePanelId = $state<string | null>(null);
  /** The plug-ins folder, known after start-up. */
  pluginsDir = $state<string | null>(null);

  constructor(env: PluginHostEnv) {
    this.#env = env;
  }

  /** Lists the plug-ins (installing the shipped ones first). */
  refresh = (): Promise<void> => {
    const listed = this.#list();
    this.#firstList ??= listed;
    return listed;
  };

  #list = async (): Promise<void> => {
    this.loading = true;
    const result = await this.#env.backend.listPlugins();
    this.loading = false;
    if (result.status === 'error') {
      this.error = result.error;
      return;
    }
    this.error = null;
    this.plugins = result.data;
  };

  /**
   * At start-up: plug-ins switched on in an earlier session are loaded again,
   * so their commands are in the palette.
   */
  start = async (): Promise<void> => {
    const folder = await this.#env.backend.getPluginsDir();
    if (folder.status === 'ok') this.pluginsDir = folder.data;
    await this.refresh();
    const toLoad = this.plugins.filter((p) => p.enabled && !p.active);
    for (const plugin of toLoad) {
      const result = await this.#env.backend.reloadPlugin(plugin.id);
      if (result.status === 'error') this.#env.notify('plugins.loadFailed', { name: plugin.name }, result.error);
    }
    // The list is read again only when loading changed what it says.
    if (toLoad.length > 0) await this.refresh();
    await this.syncCommands();
  };

  setEnabled = async (id: string, enabled: boolean): Promise<void> => {
    await this.#whileBusy(id, async () => {
      const result = await this.#env.backend.setPluginEnabled(id, enabled);
      if (result.status === 'error') this.error = result.error;
      else this.error = null;
      await this.#env.recordEnabled(id, enabled);
      await this.refresh();
      await this.syncCommands();
    });
  };

  reload = async (id: string): Promise<void> => {
    await this.#whileBusy(id, async () => {
      const result = await this.#env.backend.reloadPlugin(id);
      this.error = result.status === 'error' ? result.error : null;
      await this.refresh();
      await this.syncCommands();
    });
  };

  /** Creates a new plug-in, loads it at once and shows its folder; the error text when it fails. */
  create = async (id: string, name: string): Promise<string | null> => {
    const trimmed = name.trim();
    const made = await this.#env.backend.scaffoldPlugin(id, trimmed === '' ? null : trimmed);
    if (made.status === 'error') return made.error;
    const enabled = await this.#env.backend.setPluginEnabled(id, true);
    await this.#env.recordEnabled(id, true);
    await this.refresh();
    await this.syncCommands();
    void this.#env.backend.revealInFileManager(made.data);
    return enabled.status === 'error' ? enabled.error : null;
  };

  openFolder = async (): Promise<void> => {
    const folder = await this.#env.backend.getPluginsDir();
    if (folder.status === 'error') {
      this.error = folder.error;
      return;
    }
    const shown = await this.#env.backend.revealInFileManager(folder.data);
    if (shown.status === 'error') this.error = shown.error;
  };

  togglePanel = (pluginId: string): void => {
    this.activePanelId = this.activePanelId === pluginId ? null : pluginId;
  };

  /** Puts the loaded plug-ins' commands (and a toggle per panel) in the palette and takes out those gone. */
  syncCommands = async (): Promise<void> => {
    const result = await this.#env.backend.getPluginCommands();
    if (result.status === 'error') return;
    const names = new Map(this.plugins.map((p) => [p.id, p.name]));
    const wanted = new Map<string, RegisteredCommandInfo>();
    for (const command of result.data) wanted.set(paletteId(command.plugin_id, command.command_id), command);
    for (const panel of this.panels) {
      wanted.set(`plugin-panel:${panel.pluginId}`, { plugin_id: panel.pluginId, command_id: '', label: panel.label });
    }
    // A plug-in panel that went away closes; the built-in panels are always there.
    const active = this.activePanelId;
    if (
      active !== null &&
      !ALWAYS_SHOWN_EXTENSION_PANELS.includes(active) &&
      !this.panels.some((p) => p.pluginId === active)
    ) {
      this.activePanelId = null;
    }
    for (const id of this.#registered) {
      if (!wanted.has(id)) this.#env.palette.unregister(id);
    }
    for (const [id, command] of wanted) {
      if (this.#registered.has(id)) continue;
      if (id.startsWith('plugin-panel:')) {
        this.#env.palette.register({
          id,
          label: this.#env.panelLabel(command.label),
          shortcut: '',
          handler: () => this.togglePanel(command.plugin_id),
        });
        continue;
      }
      this.#env.palette.register({
        id,
        label: `${names.get(command.plugin_id) ?? command.plugin_id}: ${command.label}`,
        shortcut: '',
        handler: () => this.run(command.plugin_id, command.command_id),
      });
    }
    this.#registered = new Set(wanted.keys());
  };

  /** Runs a plug-in command against the active document and applies what it proposes. */
  run = async (pluginId: string, commandId: string): Promise<void> => {
    const target = this.#env.target();
    const { backend } = this.#env;
    const state = target
      ? await backend.setPluginDocumentState(target.text, target.from, target.to, target.words)
      : await backend.setPluginDocumentState('', 0, 0, 0);
    if (state.status === 'error') return this.#failed(pluginId, state.error);
    const result = await backend.invokePluginCommand(pluginId, commandId);
    if (result.status === 'error') return this.#failed(pluginId, result.error);
    if (!target || result.data.length === 0) return;
    // The writer may have typed while the command ran: the replacements go
    // onto the text as it is now, never onto the text the command saw.
    const now = target.current();
    const rebased = rebaseReplacements(target.text, now, result.data);
    if (rebased === null) return this.#env.notify('plugins.commandOutdated', { name: this.#nameOf(pluginId) }, '');
    target.setText(applyReplacements(now, rebased));
  };

  #nameOf(pluginId: string): string {
    return this.plugins.find((p) => p.id === pluginId)?.name ?? pluginId;
  }

  #failed(pluginId: string, detail: string): void {
    this.#env.notify('plugins.commandFailed', { name: this.#nameOf(pluginId) }, detail);
  }

  async #whileBusy(id: string, work: () => Promise<void>): Promise<void> {
    if (this.busy.includes(id)) return;
    this.busy = [...this.busy, id];
    try {
      await work();
    } finally {
      this.busy = this.busy.filter((b) => b !== id);
    }
  }
}

// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import type { PluginInfo } from '../../lib/ipc/bindings';
import { PluginHost, type PluginBackend } from '../../lib/plugins/pluginHost.svelte';
import { openExtensionPanel, toggleExtensionPanel } from './extensionPanels';

const ok = <T>(data: T) => Promise.resolve({ status: 'ok' as const, data });

// A host over a back end with one plug-in panel, "kanban", switched on.
function host(): PluginHost {
  const kanban: PluginInfo = {
    id: 'kanban',
    name: 'Kanban',
    version: '1',
    permissions: [],
    active: true,
    ui: { type: 'panel', entry: 'index.html', label: 'Board', width: null, file_extensions: null },
    description: null,
    author: null,
    icon: null,
    builtin: true,
    enabled: true,
  };
  const backend = {
    listPlugins: () => ok([kanban]),
    getPluginCommands: () => ok([]),
    getPluginsDir: () => ok('/p'),
    reloadPlugin: () => ok(null),
  } as unknown as PluginBackend;
  return new PluginHost({
    backend,
    palette: { register: () => {}, unregister: () => {} },
    target: () => null,
    recordEnabled: () => Promise.resolve(),
    panelLabel: (label) => label,
    notify: () => {},
  });
}

describe('toggling an extension panel from a command', () => {
  it('shows the panel, switches to another, and hides it when run again', async () => {
    const h = host();
    const load = () => Promise.resolve(h);
    await toggleExtensionPanel('ai-talk', load);
    expect(h.activePanelId).toBe('ai-talk');
    await toggleExtensionPanel('ai-agent', load);
    expect(h.activePanelId).toBe('ai-agent');
    await toggleExtensionPanel('ai-agent', load);
    expect(h.activePanelId).toBeNull();
  });

  it('waits for a store still loading, and two quick runs cancel out', async () => {
    const h = host();
    let loaded!: (value: PluginHost) => void;
    const pending = new Promise<PluginHost>((resolve) => (loaded = resolve));
    const first = toggleExtensionPanel('ai-talk', () => pending);
    expect(h.activePanelId).toBeNull();
    loaded(h);
    await first;
    expect(h.activePanelId).toBe('ai-talk');
    await Promise.all([toggleExtensionPanel('ai-talk', () => pending), toggleExtensionPanel('ai-talk', () => pending)]);
    expect(h.activePanelId).toBe('ai-talk');
  });

  it('opening (the AI commands) shows the panel and never hides the one shown', async () => {
    const h = host();
    const load = () => Promise.resolve(h);
    await openExtensionPanel('ai-talk', load);
    await openExtensionPanel('ai-talk', load);
    expect(h.activePanelId).toBe('ai-talk');
    await openExtensionPanel('ai-agent', load);
    expect(h.activePanelId).toBe('ai-agent');
  });

  it('a store that fails to load is reported, not thrown', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(toggleExtensionPanel('ai-talk', () => Promise.reject(new Error('offline')))).resolves.toBeUndefined();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it('a built-in panel opened before the plug-ins load stays open when they arrive; a vanished plug-in panel closes', async () => {
    const h = host();
    h.togglePanel('ai-talk');
    await h.start();
    expect(h.activePanelId).toBe('ai-talk');
    h.togglePanel('kanban');
    await h.syncCommands();
    expect(h.activePanelId).toBe('kanban');
    h.togglePanel('gone');
    await h.syncCommands();
    expect(h.activePanelId).toBeNull();
  });
});

// Opening and closing the right-hand extension panels ("ai-talk", "ai-agent",
// plug-in panels) from commands. The plug-in store loads once the page is
// idle; a command run before then fetches it first.

/** What a toggle needs of the plug-in store. */
export interface PanelToggler {
  readonly activePanelId: string | null;
  togglePanel(id: string): void;
}

const loadPluginHost = (): Promise<PanelToggler> => import('./plugins.svelte').then((m) => m.pluginHost);

/** Shows the extension panel `id`, or hides it when it is the one shown. */
export function toggleExtensionPanel(id: string, load: () => Promise<PanelToggler> = loadPluginHost): Promise<void> {
  return load().then(
    (host) => host.togglePanel(id),
    (error: unknown) => console.error(`[panels] could not load the panel store for "${id}":`, error),
  );
}

/** Shows the extension panel `id`; one already shown stays. */
export function openExtensionPanel(id: string, load: () => Promise<PanelToggler> = loadPluginHost): Promise<void> {
  return load().then(
    (host) => {
      if (host.activePanelId !== id) host.togglePanel(id);
    },
    (error: unknown) => console.error(`[panels] could not load the panel store for "${id}":`, error),
  );
}

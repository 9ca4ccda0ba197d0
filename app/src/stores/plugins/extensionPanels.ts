// Opening and closing the right-hand extension panels ("ai-talk", "ai-agent",
// plug-in panels) from commands. The plug-in store loads once the page is
// idle; a command run before then fetches it first.
import { withStrings } from '../../lib/i18n';
import type { PluginsContext } from '../window/context';

/** What a toggle needs of the plug-in store. */
export interface PanelToggler {
  readonly activePanelId: string | null;
  togglePanel(id: string): void;
}

/** Loads the window's plug-in host (its module loads on first use). */
export const loadPluginHost = (page: PluginsContext) => (): Promise<PanelToggler> =>
  withStrings(['plugins'], () => import('./plugins.svelte'))().then((m) => m.pluginHostOf(page));

/** Shows the extension panel `id`, or hides it when it is the one shown. */
export function toggleExtensionPanel(id: string, load: () => Promise<PanelToggler>): Promise<void> {
  return load().then(
    (host) => host.togglePanel(id),
    (error: unknown) => console.error(`[panels] could not load the panel store for "${id}":`, error),
  );
}

/** Shows the extension panel `id`; one already shown stays. */
export function openExtensionPanel(id: string, load: () => Promise<PanelToggler>): Promise<void> {
  return load().then(
    (host) => {
      if (host.activePanelId !== id) host.togglePanel(id);
    },
    (error: unknown) => console.error(`[panels] could not load the panel store for "${id}":`, error),
  );
}

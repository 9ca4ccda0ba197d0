// The window's plug-in host: the back end's plug-in commands, the palette, the
// active document and the settings, joined.
import type { EditorView } from '@codemirror/view';

import { commandRegistry } from '../../lib/commands/registry.svelte';
import { countWords } from '../../lib/editor/words';
import { commands } from '../../lib/ipc/bindings';
import { PluginHost } from '../../lib/plugins/pluginHost.svelte';
import { t } from '../../lib/i18n';
import type { PluginsContext } from '../window/context';

/** The window's plug-in host, built when the page is first idle. */
export function pluginHostOf(page: PluginsContext): PluginHost {
  return page.lazy.get('pluginHost', () => {
    const { tabsStore, editorPanes, fileTree, settingsStore, notices } = page;
    return new PluginHost({
      backend: commands,
      palette: commandRegistry,
      target: () => {
        const tab = tabsStore.activeTab;
        if (!tab) return null;
        const view = editorPanes.editor(tabsStore.activePaneId)?.view() as EditorView | null | undefined;
        const selection = view?.state.selection.main;
        const text = tab.doc.text;
        return {
          text,
          from: selection?.from ?? 0,
          to: selection?.to ?? 0,
          words: countWords(text),
          current: () => tab.doc.text,
          setText: (next: string) => tab.doc.setText(next),
        };
      },
      // The project's (or global) plug-in map follows the switch while a folder is open.
      recordEnabled: (id, enabled) =>
        fileTree.dirPath === null ? Promise.resolve(null) : settingsStore.writePluginEnabled(id, enabled),
      panelLabel: (label) => t('plugins.togglePanel', { name: label }),
      notify: (key, params, detail) => void notices.show(key, params, detail),
    });
  });
}

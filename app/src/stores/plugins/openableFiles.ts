// The window's answer to "does this file open in a tab": the plug-ins'
// file handlers (waiting for the plug-in list when a name needs it) and the
// back end's look at a file without an extension.

import { opensInTab, type OpenChecks } from '../../lib/files/openable';
import { withStrings } from '../../lib/i18n';
import { commands } from '../../lib/ipc/bindings';
import type { PluginsContext } from '../window/context';

/** Whether `path` opens in a tab of the window `page`. */
export function opensInThisWindow(page: PluginsContext, path: string): Promise<boolean> {
  const checks: OpenChecks = {
    // The plug-in host loads once the page is idle; a name that needs it waits for its list.
    claimed: async (name) => {
      const { pluginHostOf } = await withStrings(['plugins'], () => import('./plugins.svelte'))();
      const pluginHost = pluginHostOf(page);
      await pluginHost.whenListed();
      return pluginHost.fileHandlerFor(name) !== null;
    },
    isTextFile: (file) => commands.isTextFile(file),
  };
  return opensInTab(path, checks);
}

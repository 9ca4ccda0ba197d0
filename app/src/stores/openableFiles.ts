// The window's answer to "does this file open in a tab": the plug-ins'
// file handlers (waiting for the plug-in list when a name needs it) and the
// back end's look at a file without an extension.

import { opensInTab, type OpenChecks } from '../lib/files/openable';
import { commands } from '../lib/ipc/bindings';

const checks: OpenChecks = {
  // The plug-in host loads once the page is idle; a name that needs it waits for its list.
  claimed: async (name) => {
    const { pluginHost } = await import('./plugins.svelte');
    await pluginHost.whenListed();
    return pluginHost.fileHandlerFor(name) !== null;
  },
  isTextFile: (path) => commands.isTextFile(path),
};

/** Whether `path` opens in a tab of this window. */
export function opensInThisWindow(path: string): Promise<boolean> {
  return opensInTab(path, checks);
}

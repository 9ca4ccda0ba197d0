// Tabs over a backend for tests that ask the writer nothing: every question
// is cancelled, no file name is chosen, tabs are numbered t1, t2, …; `env`
// adds to or replaces any of that.
import { TabsStore, type TabsEnvironment } from '../documents/tabs.svelte';

export function quietTabs(backend: TabsEnvironment['backend'], env: Partial<TabsEnvironment> = {}): TabsStore {
  let next = 0;
  return new TabsStore({
    backend,
    ask: async () => 'cancel',
    saveDialog: async () => null,
    newId: () => `t${++next}`,
    ...env,
  });
}

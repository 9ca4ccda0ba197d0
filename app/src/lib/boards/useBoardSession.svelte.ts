// A board component's session for its tab: follows reloads of the tab and
// writes what is pending when the component goes away.

import { onDestroy, untrack } from 'svelte';

import { tabsStore } from '../../stores/tabs.svelte';
import { BoardSession, pageBoardEnvironment, type ParsedBoard } from './boardSession.svelte';

/** Call during a component's initialisation. */
export function useBoardSession<B>(tabId: string, parse: (text: string) => ParsedBoard<B>): BoardSession<B> {
  const session = new BoardSession(pageBoardEnvironment(tabsStore), tabId, parse);
  $effect(() => {
    // Read for its dependency: the version rises when the file is reloaded from disk.
    void tabsStore.find(tabId)?.version;
    untrack(() => session.followTab());
  });
  onDestroy(() => {
    void session.dispose();
  });
  return session;
}

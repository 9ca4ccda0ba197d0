// A board component's session for its tab: follows reloads of the tab and
// writes what is pending when the component goes away.

import { onDestroy, untrack } from 'svelte';

import { documentsContext } from '../../stores/window/context';
import { BoardSession, pageBoardEnvironment, type ParsedBoard } from '../../stores/documents/boardSession.svelte';

/** Call during a component's initialisation. */
export function useBoardSession<B>(tabId: string, parse: (text: string) => ParsedBoard<B>): BoardSession<B> {
  const { tabsStore } = documentsContext();
  const session = new BoardSession(pageBoardEnvironment(tabsStore), tabId, parse);
  $effect(() => {
    // Read for their dependency: the version rises when the file is reloaded
    // from disk, the text changes when another board of the file is edited.
    const tab = tabsStore.find(tabId);
    void tab?.version;
    void tab?.content;
    untrack(() => session.followTab());
  });
  onDestroy(() => {
    void session.dispose();
  });
  return session;
}

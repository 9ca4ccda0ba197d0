// The window's list of snippet templates, read from the back end: built when
// the template panel first shows, so its module stays out of the first screen.
import { commands } from '../../lib/ipc/bindings';
import { TemplateStore } from '../../lib/templates/templateStore.svelte';
import type { WindowStoreSet } from '../window/context';

/** The window's template list, built on first use. */
export function templateStoreOf(page: Pick<WindowStoreSet, 'lazy'>): TemplateStore {
  return page.lazy.get('templateStore', () => new TemplateStore(commands));
}

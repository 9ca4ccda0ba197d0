// A window's shared objects for a component under test: the parts the test
// builds (with fakes), the rest absent, mounted as the root's context.
import { LazyStores, windowContext, type WindowStores } from '../window/context';

/** A window holding only `parts` (and its own cache of lazily built stores). */
export function testWindow(parts: Partial<WindowStores>): WindowStores {
  return { lazy: new LazyStores(), ...parts } as WindowStores;
}

/** The context to mount a component with, over `testWindow(parts)`. */
export function testWindowContext(parts: Partial<WindowStores>): Map<unknown, unknown> {
  return windowContext(testWindow(parts));
}

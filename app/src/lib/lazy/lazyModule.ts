// A part of the page that loads on first use: one dynamic import, started
// once and shared by every place that shows the part, so a part shown again
// renders at once and a failed load can be tried again.

/** A module's default export, fetched when first asked for. */
export interface LazyModule<T> {
  /** The export once loaded; undefined before. */
  readonly current: T | undefined;
  /** Starts the load (once) and resolves to the export. */
  load(): Promise<T>;
}

/** Wraps `importer` (a dynamic `import()` of a module with a default export). */
export function lazyModule<T>(importer: () => Promise<{ default: T }>): LazyModule<T> {
  let current: T | undefined;
  let pending: Promise<T> | null = null;
  return {
    get current() {
      return current;
    },
    load() {
      pending ??= importer().then(
        (module) => (current = module.default),
        (error: unknown) => {
          pending = null;
          throw error;
        },
      );
      return pending;
    },
  };
}

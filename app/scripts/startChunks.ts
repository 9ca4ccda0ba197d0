// Build step of the page: the code that a project's start loads after the
// entry, bundled into one chunk instead of the bundler's many small ones.
//
// Opening a folder or a file loads the working layout, the editor pane and the
// editor's session, with everything they import that the entry does not hold:
// left to itself the bundler cuts that into some thirty modules (the
// CodeMirror packages, our extensions, small helpers shared with other
// screens), and the page fetches, parses and links each one through the
// program's scheme before the first chapter shows. Grouped, they come as one
// chunk, plus one small chunk for the part of them that screens of the
// welcome screen (settings, a new project) import too, so that those screens
// do not bring the editor with them.
//
// The classification uses the bundler's module graph:
// - the entry's static closure stays in the entry;
// - what can load without the working layout (from the entry, through static
//   imports and through dynamic imports of anything but the roots) goes to the
//   shared chunk when the roots import it too, and is left alone otherwise;
// - the rest of the roots' static closure goes to the working chunk.
// Code that the working layout or the editor import dynamically (diagrams,
// formulas, code-block languages, the find bar, panels) is not in the static
// closure and keeps its own chunks.

/** What the bundler tells of a module: its static and dynamic imports. */
export interface ModuleLinks {
  importedIds: readonly string[];
  dynamicallyImportedIds: readonly string[];
}

export interface ModuleGraph {
  getModuleInfo(id: string): ModuleLinks | null;
}

export interface StartChunkNames {
  /** The entry with everything it imports statically. */
  entry: string;
  /** The working layout's, the editor pane's and the editor's own code. */
  working: string;
  /** The part of it that screens reachable without the working layout import too. */
  shared: string;
}

export interface StartChunkOptions {
  /** The page's entry module (absolute id: the page's HTML). */
  entry: string;
  /** The modules a project's start imports dynamically (absolute ids). */
  roots: readonly string[];
  /**
   * Modules that run only where a document is edited (absolute ids: the
   * editor's view, the Markdown grammar): a dynamic import of code that
   * imports one of them comes after the working layout's code in any case.
   */
  editorModules: readonly string[];
  names: StartChunkNames;
}

function walk(
  graph: ModuleGraph,
  from: readonly string[],
  follow: (info: ModuleLinks) => Iterable<string>,
): Set<string> {
  const seen = new Set<string>();
  const stack = [...from];
  while (stack.length > 0) {
    const id = stack.pop()!;
    if (seen.has(id)) continue;
    const info = graph.getModuleInfo(id);
    if (!info) continue;
    seen.add(id);
    for (const next of follow(info)) if (!seen.has(next)) stack.push(next);
  }
  return seen;
}

/** The chunk each module of a project's start goes to; modules not named stay where the bundler puts them. */
export function classifyStartModules(graph: ModuleGraph, options: StartChunkOptions): Map<string, string> {
  const roots = new Set(options.roots);
  const staticImports = (info: ModuleLinks) => info.importedIds;
  const entry = walk(graph, [options.entry], staticImports);
  // What the working layout and the editor import dynamically loads later, on
  // its own, even where they import it statically too (the bundler drops
  // those static imports when nothing uses them).
  const later = new Set<string>();
  for (const id of walk(graph, options.roots, staticImports)) {
    for (const next of graph.getModuleInfo(id)!.dynamicallyImportedIds) if (!roots.has(next)) later.add(next);
  }
  const working = walk(graph, options.roots, (info) => info.importedIds.filter((id) => !later.has(id)));
  const editorBound = new Map<string, boolean>();
  const needsEditor = (id: string) => {
    let bound = editorBound.get(id);
    if (bound === undefined) {
      const imports = walk(graph, [id], staticImports);
      bound = options.editorModules.some((module) => imports.has(module));
      editorBound.set(id, bound);
    }
    return bound;
  };
  const withoutWorking = walk(graph, [options.entry], (info) => [
    ...info.importedIds,
    ...info.dynamicallyImportedIds.filter((id) => !roots.has(id) && !needsEditor(id)),
  ]);
  const chunks = new Map<string, string>();
  for (const id of entry) chunks.set(id, options.names.entry);
  for (const id of working) {
    if (entry.has(id)) continue;
    chunks.set(id, withoutWorking.has(id) ? options.names.shared : options.names.working);
  }
  return chunks;
}

/**
 * The `name` function of a code-splitting group: works the classification out
 * once per chunking pass (the bundler hands the same module records to every
 * call of a pass) and names each module's chunk.
 */
export function startChunkName(options: StartChunkOptions): (id: string, context: ModuleGraph) => string | null {
  let entryInfo: ModuleLinks | null = null;
  let chunks = new Map<string, string>();
  return (id, context) => {
    const info = context.getModuleInfo(options.entry);
    if (info !== entryInfo) {
      entryInfo = info;
      chunks = info ? classifyStartModules(context, options) : new Map();
    }
    return chunks.get(id) ?? null;
  };
}

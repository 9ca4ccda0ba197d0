// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { classifyStartModules, startChunkName, type ModuleGraph, type StartChunkOptions } from './startChunks';

/** A graph from `id: [static imports, dynamic imports]`. */
function graph(links: Record<string, [string[], string[]?]>): ModuleGraph {
  return {
    getModuleInfo: (id) => {
      const found = links[id];
      return found ? { importedIds: found[0], dynamicallyImportedIds: found[1] ?? [] } : null;
    },
  };
}

const options: StartChunkOptions = {
  entry: 'index.html',
  roots: ['Layout', 'session'],
  editorModules: ['view'],
  names: { entry: 'index', working: 'working', shared: 'shared' },
};

// The page in small: the entry loads the layout and the editor's session on
// demand, and a settings screen that can open without them; the session's
// Markdown package imports an HTML grammar statically that the session also
// loads on demand (the bundler drops the static import), and a diagnostics
// module that needs the editor is loadable from the entry too.
const page = graph({
  'index.html': [['main'], []],
  main: [
    ['svelte', 'stores'],
    ['Layout', 'session', 'Settings', 'diagnostics'],
  ],
  svelte: [[]],
  stores: [['svelte']],
  Layout: [['svelte', 'tree', 'helpers', 'channels'], ['Board']],
  tree: [['helpers']],
  helpers: [[]],
  channels: [['helpers']],
  session: [['view', 'markdown', 'stores'], ['html']],
  view: [['state']],
  state: [[]],
  markdown: [['html', 'state']],
  html: [['state', 'css']],
  css: [[]],
  Settings: [['channels', 'svelte']],
  diagnostics: [['session', 'view']],
  Board: [['helpers', 'boardLib']],
  boardLib: [[]],
});

describe('classifyStartModules', () => {
  const chunks = classifyStartModules(page, options);

  it.each([
    ['index.html', 'index'],
    ['main', 'index'],
    ['svelte', 'index'],
    ['stores', 'index'],
    // what only a project's start loads, the editor's view included though a diagnostic loads it too
    ['Layout', 'working'],
    ['tree', 'working'],
    ['session', 'working'],
    ['view', 'working'],
    ['state', 'working'],
    ['markdown', 'working'],
    // what a screen of the welcome screen imports too
    ['channels', 'shared'],
    ['helpers', 'shared'],
  ])('puts %s in the %s chunk', (id, chunk) => {
    expect(chunks.get(id)).toBe(chunk);
  });

  it.each(['html', 'css', 'Board', 'boardLib', 'Settings', 'diagnostics'])(
    'leaves %s, loaded later or elsewhere, to the bundler',
    (id) => {
      expect(chunks.has(id)).toBe(false);
    },
  );

  it('keeps everything in the working chunk when nothing but the project loads beside the entry', () => {
    const alone = classifyStartModules(
      graph({ 'index.html': [['main']], main: [[], ['Layout']], Layout: [['tree']], tree: [[]] }),
      { ...options, roots: ['Layout'] },
    );
    expect([...alone]).toEqual([
      ['index.html', 'index'],
      ['main', 'index'],
      ['Layout', 'working'],
      ['tree', 'working'],
    ]);
  });
});

describe('startChunkName', () => {
  it('names modules from the graph of each chunking pass', () => {
    const name = startChunkName(options);
    expect(name('view', page)).toBe('working');
    expect(name('html', page)).toBeNull();
    const later = graph({ 'index.html': [['main']], main: [['view']], view: [[]] });
    expect(name('view', later)).toBe('index');
  });
});

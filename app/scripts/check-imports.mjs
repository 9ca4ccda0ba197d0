// The page's folders depend in one direction: components on stores and lib,
// stores on lib, and lib (pure logic, the bridge, editor extensions) on
// nothing of the other two. This check fails when a module imports against
// that direction, when a module outside the bridge (lib/ipc) calls the back
// end or the shell by a command's name instead of through the generated
// bindings (lib/ipc/bindings.ts: `commands` and `shell`), when a module of
// lib or stores does something on being imported (its top level holds
// declarations only, and the page's start (src/page.ts) joins what needs
// joining), and when a module of stores builds a store at its top level: the
// window's stores are built by the composition (src/composition.svelte.ts) and
// reached through the context (stores/window/context.ts), or built on first use
// through its `lazy` cache; a module of lib builds no store either (the few
// page-wide objects that stay are listed below with their reason). A module
// outside the bridge never reaches it by its address (`ipc://`) either. A
// component takes the part of the window its concern needs (stores/window/context.ts:
// `documentsContext()`, `projectContext()`, ...) or props; only the modules
// listed below take the whole window with `windowStores()`.
// `checkImports(src)` is the check itself; scripts/checkImports.test.ts runs
// it on a fixture of each fault.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const LAYER = { lib: 0, stores: 1, components: 2 };

// A store built when its module loads: `export const x = new X(...)`, or a
// top-level `$state` object shared by whoever imports it.
const moduleInstance =
  /^(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=]+)?=\s*(?:new\s+([A-Z][\w$]*)|(\$state)\b)/;

// Constructors whose top-level objects are tables, memos or the editor
// library's identity tokens rather than stores: allowed in lib (stores build
// none at all).
const PLAIN_OBJECTS = new Set(['Set', 'Map', 'WeakMap', 'WeakSet', 'RegExp', 'Compartment']);

// Top-level objects that are no window's store, or that stay page-wide, each
// with its reason.
const NOT_STORES = new Map([
  // A memo of sorted levels keyed by the listing arrays themselves: it holds
  // nothing a window owns, and an entry goes with its listing.
  ['stores/project/fileTree.svelte.ts sortedCache', 'memo of pure sorting'],
  // One list of start-up phases per page, measured from the page's first
  // instant: main.ts records its first phase before any store exists.
  ['lib/startup/index.ts phases', 'recorded before the composition runs'],
  // The page's one translator: every module's t() reads it, components and
  // lib alike, and the language is the page's, not a window store's.
  ['lib/i18n/index.ts i18n', 'the page-wide language'],
  // The command vocabulary, the keys bound to it, and the palette over it:
  // the native menu's accelerators, the key handler and the palette must agree
  // on one set per page, which the editor's key map (lib) reads too.
  ['lib/commands/registry.svelte.ts commandRegistry', 'one command vocabulary per page'],
  ['lib/commands/shortcutStore.svelte.ts shortcutStore', 'one key map per page, shared through local storage'],
  ['lib/commands/palette.svelte.ts palette', 'the palette over the page-wide vocabulary'],
  // Whether the mind map overlay is open: a command of the vocabulary above
  // toggles it, so it lives beside it.
  ['lib/mindmap/mindmap.svelte.ts mindmap', 'toggled by a page-wide command'],
  // A memo of pictures already read, for every editor of the page; it expires
  // on its own and holds nothing a window owns.
  ['lib/editor/imageCache.ts imageCache', 'memo of pictures read'],
  // Where the Save and export dialogs start: device-wide, kept in local
  // storage, which every window shares.
  ['lib/documents/saveFolder.ts saveFolders', 'device-wide, in local storage'],
  ['lib/export/exportDialog.svelte.ts exportChoices', 'device-wide, in local storage'],
]);

// The modules that take the whole window, each with its reason.
const WHOLE_WINDOW = new Map([
  // The composition root: it wires the window's commands, menus, start-up and
  // overlays, and hands the parts below it what they show.
  ['App.svelte', 'the composition root'],
  // Where `windowStores()` is defined.
  ['stores/window/context.ts', 'defines it'],
]);

function* modules(folder) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) yield* modules(path);
    else if (/\.(ts|svelte)$/.test(entry.name) && !/\.test\.ts$/.test(entry.name)) yield path;
  }
}

/** Every fault of the modules below `src`, one line each (none: all is well). */
export function checkImports(src) {
  const layerOf = (path) => LAYER[relative(src, path).split(/[\\/]/)[0]];
  const bridge = join(src, 'lib', 'ipc');
  const invokeModule = join(bridge, 'invoke');
  const wrong = [];
  for (const file of modules(src)) {
    const text = readFileSync(file, 'utf8');
    const name = relative(src, file).split(/[\\/]/).join('/');
    const own = layerOf(file);
    const inBridge = dirname(file) === bridge || file.startsWith(bridge + '/');
    if ((own ?? 2) < LAYER.components && file.endsWith('.ts')) {
      const lines = text.split('\n');
      lines.forEach((line, index) => {
        const declaration =
          /^(export|import|const|let|var|function|class|interface|type|declare|async|enum|abstract)\b/;
        if (/^[A-Za-z_$(\[]/.test(line) && !declaration.test(line)) {
          wrong.push(`${name}:${index + 1} runs on import: ${line.trim().slice(0, 60)}`);
        }
        const instance = moduleInstance.exec(line);
        if (!instance || NOT_STORES.has(`${name} ${instance[1]}`)) return;
        if (own === LAYER.stores || (instance[2] !== undefined && !PLAIN_OBJECTS.has(instance[2])) || instance[3]) {
          wrong.push(
            `${name}:${index + 1} builds ${instance[1]} on import: the composition builds the window's stores`,
          );
        }
      });
    }
    if (!inBridge) {
      text.split('\n').forEach((line, index) => {
        if (/ipc:\/\//.test(line)) {
          wrong.push(
            `${name}:${index + 1} reaches the bridge by its address: call commands and the shell through lib/ipc/bindings`,
          );
        }
      });
    }
    if (!WHOLE_WINDOW.has(name)) {
      text.split('\n').forEach((line, index) => {
        if (/\bwindowStores\s*\(/.test(line)) {
          wrong.push(
            `${name}:${index + 1} takes the whole window: take the part of it its concern needs (stores/window/context.ts) or props`,
          );
        }
      });
    }
    const found = [
      ...text.matchAll(
        /(?:import|export)\s[^'"]*?from\s+['"](\.[^'"]+)['"]|import\(\s*['"](\.[^'"]+)['"]\s*\)|(?:^|[\s;])import\s*['"](\.[^'"]+)['"]/g,
      ),
    ];
    for (const spec of found.map((m) => m[1] ?? m[2] ?? m[3])) {
      const resolved = resolve(dirname(file), spec);
      if (resolved.replace(/\.ts$/, '') === invokeModule && !inBridge) {
        wrong.push(`${name} imports ${spec}: call commands and the shell through lib/ipc/bindings`);
      }
      const target = layerOf(resolved);
      if (own !== undefined && target !== undefined && target > own) wrong.push(`${name} imports ${spec}`);
    }
  }
  return wrong;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const wrong = checkImports(resolve(dirname(fileURLToPath(import.meta.url)), '../src'));
  if (wrong.length > 0) {
    console.error(
      'Imports against the direction components → stores → lib, around the bindings, work (or a store) built on import, or the whole window taken:',
    );
    for (const line of wrong) console.error(`  ${line}`);
    process.exit(1);
  }
  console.log('imports follow the direction components → stores → lib');
}

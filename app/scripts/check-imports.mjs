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
// reached through the context (stores/context.ts), or built on first use
// through its `lazy` cache.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '../src');
const LAYER = { lib: 0, stores: 1, components: 2 };

function* modules(folder) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) yield* modules(path);
    else if (/\.(ts|svelte)$/.test(entry.name) && !/\.test\.ts$/.test(entry.name)) yield path;
  }
}

const layerOf = (path) => LAYER[relative(src, path).split(/[\\/]/)[0]];
const bridge = join(src, 'lib', 'ipc');
const invokeModule = join(bridge, 'invoke');

// A store built when its module loads: `export const x = new X(...)`, or a
// top-level `$state` object shared by whoever imports it.
const moduleInstance = /^(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=]+)?=\s*(new\s+[A-Z]|\$state\b)/;

// Top-level objects of stores that are no store, each with its reason.
const NOT_STORES = new Map([
  // A memo of sorted levels keyed by the listing arrays themselves: it holds
  // nothing a window owns, and an entry goes with its listing.
  ['stores/fileTree.svelte.ts sortedCache', 'memo of pure sorting'],
]);

const wrong = [];
for (const file of modules(src)) {
  const text = readFileSync(file, 'utf8');
  const name = relative(src, file);
  if ((layerOf(file) ?? 2) < LAYER.components && file.endsWith('.ts')) {
    const lines = text.split('\n');
    lines.forEach((line, index) => {
      const declaration = /^(export|import|const|let|var|function|class|interface|type|declare|async|enum|abstract)\b/;
      if (/^[A-Za-z_$(\[]/.test(line) && !declaration.test(line)) {
        wrong.push(`${name}:${index + 1} runs on import: ${line.trim().slice(0, 60)}`);
      }
      const instance = layerOf(file) === LAYER.stores ? moduleInstance.exec(line) : null;
      if (instance && !NOT_STORES.has(`${name.split(/[\\/]/).join('/')} ${instance[1]}`)) {
        wrong.push(`${name}:${index + 1} builds ${instance[1]} on import: the composition builds the window's stores`);
      }
    });
  }
  const found = [...text.matchAll(/(?:import|export)\s[^'"]*?from\s+['"](\.[^'"]+)['"]|import\(\s*['"](\.[^'"]+)['"]\s*\)/g)];
  for (const spec of found.map((m) => m[1] ?? m[2])) {
    const resolved = resolve(dirname(file), spec);
    if (resolved.replace(/\.ts$/, '') === invokeModule && dirname(file) !== bridge) {
      wrong.push(`${name} imports ${spec}: call commands and the shell through lib/ipc/bindings`);
    }
    const own = layerOf(file);
    const target = layerOf(resolved);
    if (own !== undefined && target !== undefined && target > own) wrong.push(`${name} imports ${spec}`);
  }
}

if (wrong.length > 0) {
  console.error('Imports against the direction components → stores → lib, around the bindings, or work (or a store) built on import:');
  for (const line of wrong) console.error(`  ${line}`);
  process.exit(1);
}
console.log('imports follow the direction components → stores → lib');

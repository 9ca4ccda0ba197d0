// @vitest-environment node
// The page's architecture rules on small modules: each way of breaking a rule
// that a check by text let through, and the everyday spellings they must let be.
import { RuleTester } from 'eslint';
import svelteParser from 'svelte-eslint-parser';
import tseslint from 'typescript-eslint';
import { describe, it } from 'vitest';

// @ts-expect-error: a plain module of the build, without types
import { rules } from './pageRules.mjs';

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const tester = new RuleTester({
  languageOptions: { parser: tseslint.parser, ecmaVersion: 'latest', sourceType: 'module' },
});

interface Case {
  filename: string;
  code: string;
  options?: unknown[];
  errors?: { messageId: string }[];
  languageOptions?: object;
}

const file = (name: string) => `/fixture/src/${name}`;
/** A module of the page's own, with the rule's options when given. */
const module = (name: string, code: string): Case => ({ filename: file(name), code });
const svelte = { parser: svelteParser, parserOptions: { parser: tseslint.parser } };
const component = (name: string, script: string, markup = ''): Case => ({
  filename: file(name),
  code: `<script lang="ts">\n${script}\n</script>\n${markup}`,
  languageOptions: svelte,
});
/** A component with a module script (which runs when it is imported) beside its instance script. */
const withModuleScript = (name: string, moduleScript: string, script = ''): Case => ({
  filename: file(name),
  code: `<script module lang="ts">\n${moduleScript}\n</script>\n<script lang="ts">\n${script}\n</script>\n<p>x</p>`,
  languageOptions: svelte,
});
/** Runs rule `name` on what it lets be and what it refuses, each with `options`. */
function run(name: string, cases: { valid: Case[]; invalid: Case[] }, options?: unknown[]): void {
  const withOptions = (source: Case): Case => (options ? { ...source, options } : source);
  tester.run(name, rules[name], { valid: cases.valid.map(withOptions), invalid: cases.invalid.map(withOptions) });
}

/** `source` refused with these messages, in order. */
const refused = (source: Case, ...messageIds: string[]): Case & { errors: { messageId: string }[] } => ({
  ...source,
  errors: messageIds.map((messageId) => ({ messageId })),
});

run('layer-direction', {
  valid: [
    module('lib/editor/a.ts', "import { b } from './b';\nimport { c } from '../util/c';"),
    module('stores/a.ts', "import { t } from '../lib/i18n';\nimport x from '@codemirror/state';"),
    component('components/A.svelte', "import { s } from '../stores/s';\nimport { l } from '../lib/l';"),
    module('composition.svelte.ts', "import { A } from './components/A.svelte';"),
    module('lib/i18n/a.ts', 'const load = (part: string) => import(`./parts/${part}.ts`);'),
  ],
  invalid: [
    // The composition root is above every folder.
    refused(module('lib/editor/setup.ts', "import { compose } from '../../composition.svelte';"), 'upward'),
    // An import without `from`.
    refused(module('lib/setup.ts', "import '../stores/window/window.svelte';"), 'upward'),
    refused(
      module(
        'lib/setup.ts',
        "export { openFile } from '../stores/documents';\nconst later = () => import('../components/Panel.svelte');",
      ),
      'upward',
      'upward',
    ),
    refused(
      module(
        'stores/a.ts',
        'const part = () => import(`../components/${name}.svelte`);\nconst any = (m: string) => import(m);',
      ),
      'upward',
      'unknown',
    ),
    refused(component('components/A.svelte', "import { compose } from '../composition.svelte';"), 'upward'),
  ],
});

const open = [{ open: ['listen'], granted: ['page.ts exposeBridge'] }];
run(
  'bridge-through-bindings',
  {
    valid: [
      module('lib/a.ts', "import { commands } from './ipc/bindings';"),
      module('stores/a.ts', "import { listen, type UnlistenFn } from '../lib/ipc/events';"),
      module('lib/a.ts', "import type { InvokeArgs } from './ipc';"),
      // The hand-over of the bridge, to the page's start alone.
      module('page.ts', "import { exposeBridge } from './lib/ipc';"),
      // Inside the bridge, and in tests that stand in for it.
      module('lib/ipc/bindings.ts', "import { invoke } from './invoke';"),
      module('lib/a.test.ts', "import { invoke } from './ipc/invoke';"),
    ],
    invalid: [
      // The bridge's index hands `invoke` on.
      refused(
        module(
          'lib/files.ts',
          "import { invoke } from './ipc';\nexport const read = (path: string) => invoke('read_file', { path });",
        ),
        'through',
      ),
      refused(
        component(
          'components/Raw.svelte',
          "import { invoke as call } from '../lib/ipc/index';\ncall('read_file');",
          '',
        ),
        'through',
      ),
      refused(
        module('stores/a.ts', "import * as ipc from '../lib/ipc';\nimport { commandUrl } from '../lib/ipc/invoke';"),
        'through',
        'through',
      ),
      refused(
        module(
          'lib/a.ts',
          "export * from './ipc';\nexport { invoke } from './ipc/invoke';\nconst m = () => import('./ipc/invoke');",
        ),
        'through',
        'through',
        'through',
      ),
      refused(module('lib/a.ts', "export const raw = () => window.__KESTRANE_IPC__?.invoke('read_file');"), 'through'),
      // The hand-over gives out the live `invoke`: no module but the page's start takes it, nor passes it on.
      refused(module('main.ts', "import { exposeBridge } from './lib/ipc';\nexposeBridge(someObject);"), 'through'),
      refused(module('lib/startup/a.ts', "export { exposeBridge as hand } from '../ipc/index';"), 'through'),
      refused(withModuleScript('components/A.svelte', "import { exposeBridge } from '../lib/ipc';"), 'through'),
      refused(module('lib/a.js', "import { invoke } from './ipc/invoke.js';"), 'through'),
    ],
  },
  open,
);

run('no-bridge-address', {
  valid: [
    module('lib/a.ts', "const url = 'app://localhost/index.html';\nconst word = 'recipe';"),
    module('lib/ipc/invoke.ts', 'const url = `ipc://localhost/${cmd}`;'),
  ],
  invalid: [
    refused(module('lib/a.ts', "fetch('ipc://localhost/read_file');"), 'address'),
    // Built from parts, across constants.
    refused(
      module(
        'lib/a.ts',
        "const scheme = 'ip' + 'c';\nconst host = `${scheme}:` + '//localhost';\nfetch(host + '/read_file');",
      ),
      'address',
      'address',
      'address',
    ),
    refused(
      module(
        'stores/a.ts',
        "const url = ['ipc', '//localhost', 'read_file'].join(':');\nconst other = 'IPC'.concat('://x');",
      ),
      'address',
      'address',
      'address',
      'address',
    ),
    refused(
      component('components/Raw.svelte', 'const a = 1;', '<img src="ipc://localhost/picture" alt="" />'),
      'address',
    ),
  ],
});

run('no-work-on-import', {
  valid: [
    module(
      'lib/a.ts',
      [
        "import { t } from './i18n';",
        'export const TABLE = Object.freeze([1, 2]);',
        'export function f() { window.addEventListener("x", () => {}); }',
        'export class C { static empty = new Set(); method() { console.log(1); } }',
        'type T = string;',
        'declare global { interface Window { x?: number } }',
      ].join('\n'),
    ),
    // Components and the page's start are where things are joined.
    module('page.ts', 'start();'),
    module('lib/a.test.ts', 'describe("x", () => {});'),
    // An instance script runs for each component made, not on import.
    withModuleScript('lib/editor/Widget.svelte', 'export const SIZE = 4;', "window.addEventListener('x', () => {});"),
  ],
  invalid: [
    // A statement after `;` on a declaration's line.
    refused(module('lib/a.ts', "export const x = 1; window.addEventListener('keydown', () => {});"), 'statement'),
    // A side effect inside an immediately called function.
    refused(
      module(
        'stores/a.ts',
        "export const ready = (() => {\n  document.title = 'x';\n  return true;\n})();\n(function () {})();",
      ),
      'immediate',
      'statement',
      'statement',
    ),
    refused(
      module(
        'lib/a.ts',
        "export const off = window.addEventListener('resize', () => {});\nconst timer = setInterval(() => {}, 10);\nif (x) y();",
      ),
      'call',
      'call',
      'statement',
    ),
    // JavaScript, and a component's module script.
    refused(module('stores/a.js', "export const off = window.addEventListener('resize', () => {});"), 'call'),
    refused(
      withModuleScript('lib/editor/Widget.svelte', "document.title = 'x';\nexport const t = setTimeout(f, 1);"),
      'statement',
      'call',
    ),
  ],
});

const plain = [{ plain: ['Set', 'Map', 'WeakMap', 'RegExp', 'Compartment'], allowed: ['lib/i18n/index.ts i18n'] }];
run(
  'no-store-on-import',
  {
    valid: [
      module(
        'lib/a.ts',
        'export const seen = new Set<string>();\nconst tabs = new Compartment();\nexport const i = 1;\nexport const field = StateField.define({ create: () => new Thing() });',
      ),
      module('lib/i18n/index.ts', 'export const i18n = new Translator();'),
      module('stores/a.ts', 'export function createFiles() { return new FileStore(); }'),
    ],
    invalid: [
      // `new` on the next line.
      refused(
        module(
          'lib/editor/cache.svelte.ts',
          'export const cache =\n  new PictureCache();\nexport const open = $state({ files: [] });',
        ),
        'builds',
        'builds',
      ),
      // A store made by a factory, in stores and in lib.
      refused(
        module('stores/files.ts', 'export const files = createFileStore();\nconst seen = new Map();'),
        'builds',
        'builds',
      ),
      refused(
        module(
          'lib/a.ts',
          'export const notes = notesStore({ max: 3 });\nexport const built = wrap(\n  new Notes(),\n);',
        ),
        'builds',
        'builds',
      ),
      refused(withModuleScript('stores/Panel.svelte', 'export const shared = createPanelStore();'), 'builds'),
    ],
  },
  plain,
);

const listed = [{ modules: ['App.svelte', 'stores/window/context.ts'] }];
run(
  'whole-window-listed',
  {
    valid: [
      component('App.svelte', "import { windowStores } from './stores/window/context';\nconst w = windowStores();"),
      module('stores/window/context.ts', 'export function windowStores() {}\nwindowStores();'),
      module('stores/a.ts', "import type { windowStores } from './context';"),
    ],
    invalid: [
      refused(
        component(
          'components/Panel.svelte',
          "import { windowStores } from '../stores/window/context';\nconst w = windowStores();",
          '',
        ),
        'whole',
        'whole',
      ),
      // Imported under another name.
      refused(
        component(
          'components/Panel.svelte',
          "import { windowStores as page } from '../stores/window/context';\nconst w = page();",
          '',
        ),
        'whole',
      ),
      refused(
        module(
          'stores/a.ts',
          "import * as context from './context';\nexport const f = () => context.windowStores();\nexport const g = ({ windowStores: w }: typeof context) => w;",
        ),
        'whole',
        'whole',
      ),
    ],
  },
  listed,
);

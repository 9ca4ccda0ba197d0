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

const file = (name: string) => `/fixture/src/${name}`;
const svelte = { parser: svelteParser, parserOptions: { parser: tseslint.parser } };
const component = (name: string, script: string, markup = '') => ({
  filename: file(name),
  code: `<script lang="ts">\n${script}\n</script>\n${markup}`,
  languageOptions: svelte,
});

tester.run('layer-direction', rules['layer-direction'], {
  valid: [
    { filename: file('lib/editor/a.ts'), code: "import { b } from './b';\nimport { c } from '../util/c';" },
    { filename: file('stores/a.ts'), code: "import { t } from '../lib/i18n';\nimport x from '@codemirror/state';" },
    component('components/A.svelte', "import { s } from '../stores/s';\nimport { l } from '../lib/l';"),
    { filename: file('composition.svelte.ts'), code: "import { A } from './components/A.svelte';" },
    { filename: file('lib/i18n/a.ts'), code: 'const load = (part: string) => import(`./parts/${part}.ts`);' },
  ],
  invalid: [
    {
      // The composition root is above every folder.
      filename: file('lib/editor/setup.ts'),
      code: "import { compose } from '../../composition.svelte';",
      errors: [{ messageId: 'upward' }],
    },
    {
      // An import without `from`.
      filename: file('lib/setup.ts'),
      code: "import '../stores/window.svelte';",
      errors: [{ messageId: 'upward' }],
    },
    {
      filename: file('lib/setup.ts'),
      code: "export { openFile } from '../stores/documents';\nconst later = () => import('../components/Panel.svelte');",
      errors: [{ messageId: 'upward' }, { messageId: 'upward' }],
    },
    {
      filename: file('stores/a.ts'),
      code: 'const part = () => import(`../components/${name}.svelte`);\nconst any = (m: string) => import(m);',
      errors: [{ messageId: 'upward' }, { messageId: 'unknown' }],
    },
    {
      ...component('components/A.svelte', "import { compose } from '../composition.svelte';"),
      errors: [{ messageId: 'upward' }],
    },
  ],
});

const open = [{ open: ['listen', 'exposeBridge'] }];
tester.run('bridge-through-bindings', rules['bridge-through-bindings'], {
  valid: [
    { filename: file('lib/a.ts'), code: "import { commands } from './ipc/bindings';", options: open },
    {
      filename: file('stores/a.ts'),
      code: "import { listen, type UnlistenFn } from '../lib/ipc/events';",
      options: open,
    },
    { filename: file('lib/a.ts'), code: "import type { InvokeArgs } from './ipc';", options: open },
    { filename: file('page.ts'), code: "import { exposeBridge } from './lib/ipc';", options: open },
    // Inside the bridge, and in tests that stand in for it.
    { filename: file('lib/ipc/bindings.ts'), code: "import { invoke } from './invoke';", options: open },
    { filename: file('lib/a.test.ts'), code: "import { invoke } from './ipc/invoke';", options: open },
  ],
  invalid: [
    {
      // The bridge's index hands `invoke` on.
      filename: file('lib/files.ts'),
      code: "import { invoke } from './ipc';\nexport const read = (path: string) => invoke('read_file', { path });",
      options: open,
      errors: [{ messageId: 'through' }],
    },
    {
      ...component('components/Raw.svelte', "import { invoke as call } from '../lib/ipc/index';\ncall('read_file');"),
      options: open,
      errors: [{ messageId: 'through' }],
    },
    {
      filename: file('stores/a.ts'),
      code: "import * as ipc from '../lib/ipc';\nimport { commandUrl } from '../lib/ipc/invoke';",
      options: open,
      errors: [{ messageId: 'through' }, { messageId: 'through' }],
    },
    {
      filename: file('lib/a.ts'),
      code: "export * from './ipc';\nexport { invoke } from './ipc/invoke';\nconst m = () => import('./ipc/invoke');",
      options: open,
      errors: [{ messageId: 'through' }, { messageId: 'through' }, { messageId: 'through' }],
    },
    {
      filename: file('lib/a.ts'),
      code: "export const raw = () => window.__KESTRANE_IPC__?.invoke('read_file');",
      options: open,
      errors: [{ messageId: 'through' }],
    },
  ],
});

tester.run('no-bridge-address', rules['no-bridge-address'], {
  valid: [
    { filename: file('lib/a.ts'), code: "const url = 'app://localhost/index.html';\nconst word = 'recipe';" },
    { filename: file('lib/ipc/invoke.ts'), code: 'const url = `ipc://localhost/${cmd}`;' },
  ],
  invalid: [
    {
      filename: file('lib/a.ts'),
      code: "fetch('ipc://localhost/read_file');",
      errors: [{ messageId: 'address' }],
    },
    {
      // Built from parts, across constants.
      filename: file('lib/a.ts'),
      code: "const scheme = 'ip' + 'c';\nconst host = `${scheme}:` + '//localhost';\nfetch(host + '/read_file');",
      errors: [{ messageId: 'address' }, { messageId: 'address' }, { messageId: 'address' }],
    },
    {
      filename: file('stores/a.ts'),
      code: "const url = ['ipc', '//localhost', 'read_file'].join(':');\nconst other = 'IPC'.concat('://x');",
      errors: Array(4).fill({ messageId: 'address' }),
    },
    {
      ...component('components/Raw.svelte', 'const a = 1;', '<img src="ipc://localhost/picture" alt="" />'),
      errors: [{ messageId: 'address' }],
    },
  ],
});

tester.run('no-work-on-import', rules['no-work-on-import'], {
  valid: [
    {
      filename: file('lib/a.ts'),
      code: [
        "import { t } from './i18n';",
        'export const TABLE = Object.freeze([1, 2]);',
        'export function f() { window.addEventListener("x", () => {}); }',
        'export class C { static empty = new Set(); method() { console.log(1); } }',
        'type T = string;',
        'declare global { interface Window { x?: number } }',
      ].join('\n'),
    },
    // Components and the page's start are where things are joined.
    { filename: file('page.ts'), code: 'start();' },
    { filename: file('lib/a.test.ts'), code: 'describe("x", () => {});' },
  ],
  invalid: [
    {
      // A statement after `;` on a declaration's line.
      filename: file('lib/a.ts'),
      code: "export const x = 1; window.addEventListener('keydown', () => {});",
      errors: [{ messageId: 'statement' }],
    },
    {
      // A side effect inside an immediately called function.
      filename: file('stores/a.ts'),
      code: "export const ready = (() => {\n  document.title = 'x';\n  return true;\n})();\n(function () {})();",
      errors: [{ messageId: 'immediate' }, { messageId: 'statement' }, { messageId: 'statement' }],
    },
    {
      filename: file('lib/a.ts'),
      code: "export const off = window.addEventListener('resize', () => {});\nconst timer = setInterval(() => {}, 10);\nif (x) y();",
      errors: [{ messageId: 'call' }, { messageId: 'call' }, { messageId: 'statement' }],
    },
  ],
});

const plain = [{ plain: ['Set', 'Map', 'WeakMap', 'RegExp', 'Compartment'], allowed: ['lib/i18n/index.ts i18n'] }];
tester.run('no-store-on-import', rules['no-store-on-import'], {
  valid: [
    {
      filename: file('lib/a.ts'),
      code: 'export const seen = new Set<string>();\nconst tabs = new Compartment();\nexport const i = 1;\nexport const field = StateField.define({ create: () => new Thing() });',
      options: plain,
    },
    { filename: file('lib/i18n/index.ts'), code: 'export const i18n = new Translator();', options: plain },
    {
      filename: file('stores/a.ts'),
      code: 'export function createFiles() { return new FileStore(); }',
      options: plain,
    },
  ],
  invalid: [
    {
      // `new` on the next line.
      filename: file('lib/editor/cache.svelte.ts'),
      code: 'export const cache =\n  new PictureCache();\nexport const open = $state({ files: [] });',
      options: plain,
      errors: [{ messageId: 'builds' }, { messageId: 'builds' }],
    },
    {
      // A store made by a factory, in stores and in lib.
      filename: file('stores/files.ts'),
      code: 'export const files = createFileStore();\nconst seen = new Map();',
      options: plain,
      errors: [{ messageId: 'builds' }, { messageId: 'builds' }],
    },
    {
      filename: file('lib/a.ts'),
      code: 'export const notes = notesStore({ max: 3 });\nexport const built = wrap(\n  new Notes(),\n);',
      options: plain,
      errors: [{ messageId: 'builds' }, { messageId: 'builds' }],
    },
  ],
});

const listed = [{ modules: ['App.svelte', 'stores/context.ts'] }];
tester.run('whole-window-listed', rules['whole-window-listed'], {
  valid: [
    {
      ...component('App.svelte', "import { windowStores } from './stores/context';\nconst w = windowStores();"),
      options: listed,
    },
    {
      filename: file('stores/context.ts'),
      code: 'export function windowStores() {}\nwindowStores();',
      options: listed,
    },
    { filename: file('stores/a.ts'), code: "import type { windowStores } from './context';", options: listed },
  ],
  invalid: [
    {
      ...component(
        'components/Panel.svelte',
        "import { windowStores } from '../stores/context';\nconst w = windowStores();",
      ),
      options: listed,
      errors: [{ messageId: 'whole' }, { messageId: 'whole' }],
    },
    {
      // Imported under another name.
      ...component(
        'components/Panel.svelte',
        "import { windowStores as page } from '../stores/context';\nconst w = page();",
      ),
      options: listed,
      errors: [{ messageId: 'whole' }],
    },
    {
      filename: file('stores/a.ts'),
      code: "import * as context from './context';\nexport const f = () => context.windowStores();\nexport const g = ({ windowStores: w }: typeof context) => w;",
      options: listed,
      errors: [{ messageId: 'whole' }, { messageId: 'whole' }],
    },
  ],
});

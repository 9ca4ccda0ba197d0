// The page's linter (npm run lint; scripts/test runs it). It reads the
// TypeScript types so that a promise nobody waits for, catches or marks with
// `void` (and a reason) is an error: a failure there would vanish unseen. The
// page's own architecture rules (scripts/lint/pageRules.mjs) run on every
// module's syntax tree.
import svelte from 'eslint-plugin-svelte';
import svelteParser from 'svelte-eslint-parser';
import tseslint from 'typescript-eslint';
import page from './scripts/lint/pageRules.mjs';

// Top-level objects of lib that are no window's store, or that stay page-wide,
// each with its reason ("module name").
const PAGE_WIDE = [
  // A memo of sorted levels keyed by the listing arrays themselves: it holds
  // nothing a window owns, and an entry goes with its listing.
  'stores/project/fileTree.svelte.ts sortedCache',
  // One list of start-up phases per page, measured from the page's first
  // instant: main.ts records its first phase before any store exists.
  'lib/startup/index.ts phases',
  // The page's one translator: every module's t() reads it, components and
  // lib alike, and the language is the page's, not a window store's.
  'lib/i18n/index.ts i18n',
  // The command vocabulary, the keys bound to it, and the palette over it:
  // the native menu's accelerators, the key handler and the palette must agree
  // on one set per page, which the editor's key map (lib) reads too.
  'lib/commands/registry.svelte.ts commandRegistry',
  'lib/commands/shortcutStore.svelte.ts shortcutStore',
  'lib/commands/palette.svelte.ts palette',
  // Whether the mind map overlay is open: a command of the vocabulary above
  // toggles it, so it lives beside it.
  'lib/mindmap/mindmap.svelte.ts mindmap',
  // A memo of pictures already read, for every editor of the page; it expires
  // on its own and holds nothing a window owns.
  'lib/editor/imageCache.ts imageCache',
  // Where the Save and export dialogs start: device-wide, kept in local
  // storage, which every window shares.
  'lib/documents/saveFolder.ts saveFolders',
  'lib/export/exportDialog.svelte.ts exportChoices',
];

// The modules that take the whole window with `windowStores()`.
const WHOLE_WINDOW = [
  // The composition root: it wires the window's commands, menus, start-up and
  // overlays, and hands the parts below it what they show.
  'App.svelte',
  // Where `windowStores()` is defined.
  'stores/window/context.ts',
];

export default [
  { ignores: ['dist/', 'node_modules/', 'scripts/', 'public/'] },
  ...svelte.configs['flat/base'],
  {
    files: ['src/**/*.ts', 'src/**/*.svelte', 'vite.config.ts'],
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: {
        projectService: true,
        tsconfigRootDir: import.meta.dirname,
        extraFileExtensions: ['.svelte'],
      },
    },
    plugins: { '@typescript-eslint': tseslint.plugin },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
    },
  },
  {
    // Every source of the page: TypeScript, JavaScript, and components (their
    // module scripts run when they are imported).
    files: ['src/**/*.ts', 'src/**/*.js', 'src/**/*.svelte'],
    ignores: ['src/**/*.test.ts', 'src/**/*.test.js'],
    plugins: { page },
    rules: {
      'page/layer-direction': 'error',
      // What the bridge's modules besides the bindings give the rest of the
      // page: its events; and to the page's start alone, the hand-over of the
      // bridge to the shell and automation, which gives out the live `invoke`.
      'page/bridge-through-bindings': ['error', { open: ['listen'], granted: ['page.ts exposeBridge'] }],
      'page/no-bridge-address': 'error',
      'page/no-work-on-import': 'error',
      // Tables, memos and the editor library's identity tokens.
      'page/no-store-on-import': [
        'error',
        { plain: ['Set', 'Map', 'WeakMap', 'WeakSet', 'RegExp', 'Compartment'], allowed: PAGE_WIDE },
      ],
      'page/whole-window-listed': ['error', { modules: WHOLE_WINDOW }],
    },
  },
  {
    files: ['src/**/*.svelte'],
    languageOptions: {
      parser: svelteParser,
      parserOptions: {
        parser: tseslint.parser,
        projectService: true,
        tsconfigRootDir: import.meta.dirname,
        extraFileExtensions: ['.svelte'],
      },
    },
  },
];

import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { startChunkName } from './scripts/startChunks';
import { nativeSources, thirdPartyNotices } from './scripts/thirdPartyNotices';

const root = fileURLToPath(new URL('..', import.meta.url));
const source = (path: string) => fileURLToPath(new URL(`src/${path}`, import.meta.url));
const { version } = JSON.parse(readFileSync(new URL('package.json', import.meta.url), 'utf8')) as { version: string };

export default defineConfig({
  plugins: [svelte(), thirdPartyNotices({ own: `${root}LICENSE`, version, native: nativeSources(root) })],
  base: '/',
  // Component tests mount Svelte in happy-dom, which needs Svelte's browser build.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    rolldownOptions: {
      output: {
        // What a project's start loads after the entry comes as one chunk
        // (and a small one it shares with the welcome screen's screens), not
        // as some thirty: scripts/startChunks.ts.
        codeSplitting: {
          groups: [
            {
              name: startChunkName({
                entry: fileURLToPath(new URL('index.html', import.meta.url)),
                roots: [
                  source('components/WorkingLayout.svelte'),
                  source('components/EditorPane.svelte'),
                  source('lib/editor/session.ts'),
                ],
                editorModules: [
                  fileURLToPath(new URL('node_modules/@codemirror/view/dist/index.js', import.meta.url)),
                  source('lib/editor/grammar.ts'),
                ],
                names: { entry: 'index', working: 'working', shared: 'working-shared' },
              }),
              // The classification keeps each chunk closed over its imports.
              includeDependenciesRecursively: false,
            },
          ],
        },
      },
    },
  },
  test: {
    // A happy-dom window costs each test file about a second of CPU time. A
    // suite that needs none (its code reads no browser global, or only page
    // storage it never writes and a media query that never matches, which
    // read the same without a window) says `// @vitest-environment node` on
    // its first line instead.
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'scripts/**/*.test.ts'],
  },
});

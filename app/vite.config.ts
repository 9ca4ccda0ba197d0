import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { nativeSources, thirdPartyNotices } from './scripts/thirdPartyNotices';

const root = fileURLToPath(new URL('..', import.meta.url));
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

// @vitest-environment node
// The page's lint configuration (eslint.config.js) on probe sources of its
// own: which files the architecture rules read, and with which lists. The
// probes are linted as text under names inside src/; the type-aware rules,
// which need the files on disk, are left out.
import { ESLint } from 'eslint';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const app = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const eslint = new ESLint({
  cwd: app,
  overrideConfig: [
    {
      files: ['src/**/*.ts', 'src/**/*.svelte'],
      languageOptions: { parserOptions: { projectService: false } },
      rules: { '@typescript-eslint/no-floating-promises': 'off' },
    },
  ],
});

/** The page rules `code` breaks as the module `name` of src/. */
async function broken(name: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: resolve(app, 'src', name) });
  expect(result.messages.filter((message) => message.fatal)).toEqual([]);
  return result.messages.map((message) => message.ruleId ?? '');
}

const moduleScript = (script: string) => `<script module lang="ts">\n${script}\n</script>\n<p>x</p>\n`;

// Loading the parsers takes a while on a busy machine.
describe('the page lint configuration', { timeout: 60_000 }, () => {
  it('gives the bridge hand-over to the page start alone', async () => {
    const handOver = "import { exposeBridge } from './lib/ipc';\nexposeBridge();\n";
    expect(await broken('page.ts', handOver)).toEqual([]);
    expect(await broken('main.ts', handOver)).toEqual(['page/bridge-through-bindings']);
    expect(await broken('lib/startup/hand.ts', "export { exposeBridge } from '../ipc';\n")).toEqual([
      'page/bridge-through-bindings',
    ]);
    expect(await broken('stores/a.ts', "import { listen } from '../lib/ipc/events';\nexport { listen };\n")).toEqual(
      [],
    );
  });

  it('reads JavaScript modules', async () => {
    expect(
      await broken(
        'lib/raw.js',
        "import { invoke } from './ipc/invoke';\nexport const hello = window.addEventListener('x', () => invoke('read_file'));\n",
      ),
    ).toEqual(['page/bridge-through-bindings', 'page/no-work-on-import']);
  });

  it('reads the module scripts of components', async () => {
    expect(await broken('components/Probe.svelte', moduleScript("import { exposeBridge } from '../lib/ipc';"))).toEqual(
      ['page/bridge-through-bindings'],
    );
    expect(await broken('components/Probe.svelte', moduleScript("fetch('ipc://localhost/read_file');"))).toEqual([
      'page/no-bridge-address',
    ]);
    expect(
      await broken('lib/editor/Probe.svelte', moduleScript('export const pictures = new PictureCache();')),
    ).toEqual(['page/no-store-on-import']);
  });
});

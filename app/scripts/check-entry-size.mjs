// Prints the size of what the first screen loads (the entry module, the
// modules it imports statically and the entry style sheet, as built into
// dist/) and fails when the scripts exceed the budget: screens, panels,
// boards and heavy libraries load on first use, never with the entry.
// Usage: node scripts/check-entry-size.mjs [dist-folder]
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

/**
 * The budget of the entry's scripts, plain bytes: set at 250 KiB from 223 KiB
 * measured. The entry holds the first screen's texts only; every screen that
 * loads on first use brings its own (lib/i18n/parts.ts). 240 KiB since
 * 2026-12-13, when that measured 228.4 KiB (from 259.7 KiB with every
 * screen's English texts in the entry).
 */
export const ENTRY_SCRIPT_BUDGET = 240 * 1024;

const dist = resolve(process.argv[2] ?? join(import.meta.dirname, '..', 'dist'));
const html = readFileSync(join(dist, 'index.html'), 'utf8');
const attribute = (tag, name) => new RegExp(`${name}="/?([^"]+)"`).exec(tag)?.[1];
const tags = html.match(/<(script|link)\b[^>]*>/g) ?? [];
const scripts = tags
  .filter((tag) => /^<script\b[^>]*type="module"/.test(tag) || /rel="modulepreload"/.test(tag))
  .map((tag) => attribute(tag, tag.startsWith('<script') ? 'src' : 'href'))
  .filter(Boolean);
const styles = tags
  .filter((tag) => /rel="stylesheet"/.test(tag))
  .map((tag) => attribute(tag, 'href'))
  .filter(Boolean);
if (scripts.length === 0) {
  console.error(`no entry module in ${join(dist, 'index.html')}`);
  process.exit(1);
}

function measure(files) {
  let plain = 0;
  let brotli = 0;
  for (const file of files) {
    const bytes = readFileSync(join(dist, file));
    plain += bytes.length;
    brotli += brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  }
  return { plain, brotli };
}

const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
const script = measure(scripts);
const style = measure(styles);
console.log(
  `entry: scripts ${kib(script.plain)} (brotli ${kib(script.brotli)}; ${scripts.join(', ')}), ` +
    `style sheets ${kib(style.plain)} (brotli ${kib(style.brotli)}); budget ${kib(ENTRY_SCRIPT_BUDGET)}`,
);
if (script.plain > ENTRY_SCRIPT_BUDGET) {
  console.error(
    `The entry's scripts are ${kib(script.plain)}, over the budget of ${kib(ENTRY_SCRIPT_BUDGET)}: ` +
      'load the new screen, panel or library on first use (a dynamic import, components/lazyParts.ts), ' +
      'its texts with it (withStrings and a table in lib/i18n/parts).',
  );
  process.exit(1);
}

// Build step of the page: the licence notices of everything the program
// embeds, gathered from the packages' own files when the page is built.
// Kestrane's own licence comes first, then every npm package whose modules or
// files the bundle holds, then the C and C++ sources compiled into the
// program. The text goes into the page twice: as the file
// "third-party-notices.txt" (the install puts it beside the licence) and as
// the module "virtual:kestrane-notices", which the About dialog loads when the
// writer asks for the licences (the page's policy lets it fetch nothing).
//
// The text is sections apart by a line of "=" (NOTICES_SEPARATOR of the
// page's lib/about/noticesFormat.ts), each beginning with "Name: ",
// "Version: " and "License: " lines (and maybe "Note: "), a blank line and
// the licence texts.

import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve, sep } from 'node:path';
import type { Plugin } from 'vite';

import { NOTICES_SEPARATOR } from '../src/lib/about/noticesFormat';

export const NOTICES_FILE = 'third-party-notices.txt';
export const NOTICES_MODULE = 'virtual:kestrane-notices';

const RESOLVED_MODULE = '\0kestrane-notices';
// Stands for the text in the module's code until the bundle is complete.
const PLACEHOLDER = '__KESTRANE_THIRD_PARTY_NOTICES__';
const PLACEHOLDER_LITERAL = new RegExp(`(["'\`])${PLACEHOLDER}\\1`, 'g');

const LICENCE_FILE = /^(licen[cs]e|copying|notice|ofl)([-._].*)?$/i;

/** One component the program embeds, with the texts of its licence. */
export interface NoticeSource {
  name: string;
  version: string;
  license: string;
  note?: string;
  texts: string[];
}

/** Code compiled into the program: its licence texts are read from `files`. */
export interface NativeSource extends Omit<NoticeSource, 'texts'> {
  files: string[];
}

/** The licence files a folder holds, in name order, with their texts. */
function licenceTexts(folder: string): string[] {
  return readdirSync(folder)
    .filter((name) => LICENCE_FILE.test(name) && statSync(join(folder, name)).isFile())
    .sort()
    .map((name) => readFileSync(join(folder, name), 'utf8').trim());
}

/** The package folder below the last node_modules of a module id or file, or null. */
export function packageFolderOf(id: string): string | null {
  const path = id.replace(/^\0+/, '').split('?')[0];
  const marker = `${sep}node_modules${sep}`;
  const at = path.lastIndexOf(marker);
  if (at < 0) return null;
  const rest = path.slice(at + marker.length).split(sep);
  const depth = rest[0].startsWith('@') ? 2 : 1;
  if (rest.length <= depth) return null;
  return path.slice(0, at + marker.length) + rest.slice(0, depth).join(sep);
}

export function noticeSection({ name, version, license, note, texts }: NoticeSource): string {
  const lines = [`Name: ${name}`, `Version: ${version}`, `License: ${license}`];
  if (note) lines.push(`Note: ${note}`);
  lines.push('');
  lines.push(
    texts.length > 0
      ? texts.join('\n\n')
      : `(The package ships no licence file; its package.json names the licence "${license}".)`,
  );
  return lines.join('\n');
}

interface Manifest {
  name: string;
  version?: string;
  license?: string | { type?: string };
  licenses?: Array<string | { type?: string }>;
}

function npmSource(folder: string, files: string[]): NoticeSource {
  const manifest = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8')) as Manifest;
  const named =
    typeof manifest.license === 'string'
      ? manifest.license
      : (manifest.license?.type ??
        (manifest.licenses ?? []).map((l) => (typeof l === 'string' ? l : (l.type ?? ''))).join(' OR '));
  return {
    name: manifest.name,
    version: manifest.version ?? '',
    license: named || 'not named; see the text below',
    note:
      files.length > 0
        ? `The program also embeds these files of the package as they are: ${files.join(', ')}.`
        : undefined,
    texts: licenceTexts(folder),
  };
}

const HEADER = [
  'Kestrane: licences of the program and of everything it embeds',
  '',
  'Kestrane is under the MIT licence. It embeds the page built from the npm',
  'packages below and compiles in the C and C++ sources listed last; each is',
  'given here with its own licence texts as its package ships them.',
].join('\n');

/**
 * The notices plug-in. `own` is the project's own licence file and `version`
 * the program's version; `native` lists the sources compiled into the
 * program (a missing licence file fails the build).
 */
export function thirdPartyNotices({
  own,
  version,
  native,
}: {
  own: string;
  version: string;
  native: NativeSource[];
}): Plugin {
  return {
    name: 'kestrane-third-party-notices',
    resolveId(id) {
      return id === NOTICES_MODULE ? RESOLVED_MODULE : null;
    },
    load(id) {
      // Outside a build (the dev server, the page's tests) the text is the placeholder.
      return id === RESOLVED_MODULE ? `export default ${JSON.stringify(PLACEHOLDER)};` : null;
    },
    generateBundle(_options, bundle) {
      const folders = new Set<string>();
      for (const id of this.getModuleIds()) {
        const folder = packageFolderOf(id);
        if (folder) folders.add(folder);
      }
      // Files the bundle carries as they are (the fonts of style sheets).
      const files = new Map<string, Set<string>>();
      for (const output of Object.values(bundle)) {
        if (output.type !== 'asset') continue;
        for (const original of output.originalFileNames ?? []) {
          const path = resolve(original);
          const folder = packageFolderOf(path);
          if (!folder) continue;
          folders.add(folder);
          files.set(folder, (files.get(folder) ?? new Set()).add(path.slice(folder.length + 1)));
        }
      }
      const sections = [
        noticeSection({ name: 'Kestrane', version, license: 'MIT', texts: [readFileSync(own, 'utf8').trim()] }),
      ];
      const packages = [...folders].map((folder) => ({
        folder,
        name: folder.split(`node_modules${sep}`).pop() ?? folder,
      }));
      packages.sort((a, b) => (a.name === b.name ? (a.folder < b.folder ? -1 : 1) : a.name < b.name ? -1 : 1));
      const seen = new Set<string>();
      for (const { folder } of packages) {
        const text = noticeSection(npmSource(folder, [...(files.get(folder) ?? [])].sort()));
        // The same release installed twice in the tree is listed once.
        if (seen.has(text)) continue;
        seen.add(text);
        sections.push(text);
      }
      for (const entry of native) {
        const missing = entry.files.filter((file) => !existsSync(file));
        if (missing.length > 0)
          this.error(`licence of ${entry.name} not found: ${missing.join(', ')} (run scripts/setup)`);
        sections.push(noticeSection({ ...entry, texts: entry.files.map((file) => readFileSync(file, 'utf8').trim()) }));
      }
      const text = [HEADER, ...sections].join(`\n\n${NOTICES_SEPARATOR}\n\n`) + '\n';
      this.emitFile({ type: 'asset', fileName: NOTICES_FILE, source: text });
      for (const output of Object.values(bundle)) {
        if (output.type === 'chunk' && output.code.includes(PLACEHOLDER)) {
          output.code = output.code.replace(PLACEHOLDER_LITERAL, () => JSON.stringify(text));
        }
      }
    },
  };
}

/** The version of the JSON library's headers on this machine. */
function nlohmannVersion(): string {
  const header = '/usr/include/nlohmann/detail/abi_macros.hpp';
  if (!existsSync(header)) return '';
  const text = readFileSync(header, 'utf8');
  const part = (name: string): string =>
    text.match(new RegExp(`#define NLOHMANN_JSON_VERSION_${name} (\\d+)`))?.[1] ?? '?';
  return `${part('MAJOR')}.${part('MINOR')}.${part('PATCH')}`;
}

/** The sources the program compiles in, with their licence files on this machine (`root`: the repository). */
export function nativeSources(root: string): NativeSource[] {
  const cargo = '/usr/share/cargo/registry';
  const blake3 = existsSync(cargo)
    ? readdirSync(cargo)
        .filter((name) => name.startsWith('blake3-'))
        .sort()
        .reverse()[0]
    : undefined;
  return [
    {
      name: 'QuickJS',
      version: '2021-03-27',
      license: 'MIT',
      note: 'The engine that runs plug-in scripts, compiled into the program.',
      files: [join(root, '.vendor', 'quickjs-2021-03-27', 'LICENSE')],
    },
    {
      name: 'BLAKE3 (C implementation)',
      version: blake3 ? blake3.slice('blake3-'.length) : '',
      license: 'CC0-1.0 OR Apache-2.0',
      note: "File digests, compiled into the program from the sources of Debian's librust-blake3-dev.",
      files: [join(cargo, blake3 ?? 'blake3-(missing)', 'LICENSE')],
    },
    {
      name: 'JSON for Modern C++ (nlohmann/json)',
      version: nlohmannVersion(),
      license: 'MIT',
      note: "A header-only library compiled into the program; the copyright file of Debian's nlohmann-json3-dev.",
      files: ['/usr/share/doc/nlohmann-json3-dev/copyright'],
    },
  ];
}

// Build step of the page: the licence notices of everything the program
// embeds, gathered from the packages' own files when the page is built.
// Kestrane's own licence comes first, then every npm package whose modules or
// files the bundle holds, then the C and C++ sources compiled into the
// program. The text goes into the page twice: as the file
// "third-party-notices.txt" (the install puts it beside the licence) and as
// the module "virtual:kestrane-notices", which the About dialog loads when the
// writer asks for the licences (the page's policy lets it fetch nothing).
//
// The packages come from the bundler's own list of modules. Some packages
// ship a prebuilt bundle that carries other packages' code inside it (a
// parser stack, a small helper) without importing them: such a carried
// package is found by its code lines in the carrier's bundled files, and is
// named with its own licence like every other.
//
// The same components, in Debian's machine-readable copyright format, go to
// the file "copyright" (the install puts it beside the licence too).
//
// The text is sections apart by a line of "=" (NOTICES_SEPARATOR of the
// page's lib/about/noticesFormat.ts), each beginning with "Name: ",
// "Version: " and "License: " lines (and maybe "Note: "), a blank line and
// the licence texts.

import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import type { Plugin } from 'vite';

import { NOTICES_SEPARATOR } from '../src/lib/about/noticesFormat';

export const NOTICES_FILE = 'third-party-notices.txt';
export const COPYRIGHT_FILE = 'copyright';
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
  /** Where its sources come from, as the copyright file's "Files" pattern. */
  sources: string;
  /** Licence texts made from what the component's own files state, in place of reading `files` (which then name those files). */
  texts?: string[];
}

/** A component of Debian's copyright file: `files` is its "Files" pattern. */
export interface CopyrightComponent extends NoticeSource {
  files: string;
  /** Copyright holders when the licence texts name none. */
  holders?: string;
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
  author?: string | { name?: string };
  dependencies?: Record<string, string>;
}

function manifestOf(folder: string): Manifest {
  return JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8')) as Manifest;
}

// Licences told by their own words, for a package whose manifest names none.
const LICENCES_BY_TEXT: Array<{ name: string; words: RegExp[] }> = [
  {
    name: 'MIT',
    words: [
      /Permission is hereby granted, free of charge, to any person obtaining a copy/,
      /THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND/,
    ],
  },
  {
    name: 'ISC',
    words: [
      /Permission to use, copy, modify, and(?:\/or)? distribute this software for any\s+purpose with or without fee is hereby granted/,
    ],
  },
];

/** The licence that every one of `texts` is, by its words; null when not one known licence. */
export function licenceOfTexts(texts: string[]): string | null {
  const names = new Set(
    texts.map((text) => {
      const flat = text.replace(/\s+/g, ' ');
      return LICENCES_BY_TEXT.find(({ words }) => words.every((word) => word.test(flat)))?.name ?? null;
    }),
  );
  const [only] = [...names];
  return names.size === 1 && only ? only : null;
}

function npmSource(folder: string, files: string[], carriers: string[]): NoticeSource {
  const manifest = manifestOf(folder);
  const named =
    typeof manifest.license === 'string'
      ? manifest.license
      : (manifest.license?.type ??
        (manifest.licenses ?? []).map((l) => (typeof l === 'string' ? l : (l.type ?? ''))).join(' OR '));
  const texts = licenceTexts(folder);
  const byText = named ? null : licenceOfTexts(texts);
  return {
    name: manifest.name,
    version: manifest.version ?? '',
    license: named || byText || 'not named; see the text below',
    note:
      [
        byText ? `The package's manifest names no licence; its licence file is the ${byText} licence.` : '',
        carriers.length > 0
          ? `The package's code is carried inside the bundled code of ${carriers.join(', ')}, whose own build includes it.`
          : '',
        files.length > 0 ? `The program also embeds these files of the package as they are: ${files.join(', ')}.` : '',
      ]
        .filter(Boolean)
        .join(' ') || undefined,
    texts,
  };
}

/** Who wrote an npm package, from its manifest, for the copyright file. */
function authorOf(folder: string): string | undefined {
  const { author } = manifestOf(folder);
  const name = typeof author === 'string' ? author.replace(/\s*[<(].*$/, '') : author?.name;
  return name?.trim() || undefined;
}

// ---------------------------------------------------------------------------
// Packages carried inside another package's prebuilt bundle.
// ---------------------------------------------------------------------------

/** A line as a fingerprint: blanks dropped, the numbered renames bundlers make undone. */
function fingerprint(line: string): string | null {
  const text = line.trim();
  if (/^(\/\/|\/\*|\*)/.test(text)) return null;
  const bare = text
    .replace(/^export\s+(default\s+)?/, '')
    .replace(/\s+/g, '')
    .replace(/([A-Za-z_])(?:\$\d+|\d+)\b/g, '$1');
  return bare.length >= 12 ? bare : null;
}

function fingerprints(code: string): Set<string> {
  const lines = new Set<string>();
  for (const line of code.split('\n')) {
    const print = fingerprint(line);
    if (print !== null) lines.add(print);
  }
  return lines;
}

/** The script files of a package, outside its own node_modules. */
function scriptFiles(folder: string, found: string[] = []): string[] {
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    const stat = statSync(path, { throwIfNoEntry: false });
    if (!stat) continue;
    if (stat.isDirectory()) {
      if (name !== 'node_modules') scriptFiles(path, found);
    } else if (/\.(m?js|cjs)$/.test(name) && stat.size < 4_000_000) {
      found.push(path);
    }
  }
  return found;
}

/** The folder Node resolves package `name` to from package folder `from`, or null. */
function dependencyFolder(from: string, name: string): string | null {
  for (let folder = from; ; folder = dirname(folder)) {
    const candidate = join(folder, 'node_modules', name);
    if (existsSync(join(candidate, 'package.json'))) return candidate;
    if (dirname(folder) === folder) return null;
  }
}

/** Every package that `folder` depends on at run time, directly or not. */
function runtimeDependencies(folder: string): string[] {
  const found = new Set<string>();
  const queue = [folder];
  while (queue.length > 0) {
    const next = queue.shift() as string;
    for (const name of Object.keys(manifestOf(next).dependencies ?? {})) {
      const dependency = dependencyFolder(next, name);
      if (dependency && dependency !== folder && !found.has(dependency)) {
        found.add(dependency);
        queue.push(dependency);
      }
    }
  }
  return [...found];
}

/**
 * Whether a bundle's lines hold the code of one of a package's files: most of
 * a small file's lines, or a good part of a larger one's. Tree shaking keeps
 * only what the carrier uses, so a share of the lines, not all, is enough.
 */
function carries(bundleLines: Set<string>, packageFiles: Set<string>[]): boolean {
  return packageFiles.some((lines) => {
    let hits = 0;
    for (const line of lines) if (bundleLines.has(line)) hits += 1;
    return hits >= 20 || (hits >= 2 && hits / lines.size >= 0.25);
  });
}

/**
 * The packages whose code the bundled files of each package carry: for each
 * package folder of `modules` (its bundled files), the folders of the run-time
 * dependencies found in them, unless the bundle holds them as modules anyway.
 */
export function carriedPackages(modules: Map<string, string[]>): Map<string, Set<string>> {
  const carried = new Map<string, Set<string>>();
  const printsOf = new Map<string, Set<string>[]>();
  for (const [folder, files] of modules) {
    const bundleLines = fingerprints(files.map((file) => readFileSync(file, 'utf8')).join('\n'));
    for (const dependency of runtimeDependencies(folder)) {
      if (modules.has(dependency)) continue;
      let prints = printsOf.get(dependency);
      if (!prints) {
        prints = scriptFiles(dependency)
          .map((file) => fingerprints(readFileSync(file, 'utf8')))
          .filter((lines) => lines.size > 0);
        printsOf.set(dependency, prints);
      }
      if (carries(bundleLines, prints)) carried.set(dependency, (carried.get(dependency) ?? new Set()).add(folder));
    }
  }
  return carried;
}

// ---------------------------------------------------------------------------
// Debian's machine-readable copyright file.
// ---------------------------------------------------------------------------

// Licences whose full text Debian keeps in /usr/share/common-licenses: the
// copyright file names that copy instead of repeating the text.
const COMMON_LICENCES: Array<{ name: string; heading: RegExp }> = [
  { name: 'Apache-2.0', heading: /^[ \t]*Apache License[ \t]*\n[ \t]*Version 2\.0, January 2004/m },
  { name: 'MPL-2.0', heading: /^[ \t]*Mozilla Public License,? Version 2\.0/m },
  { name: 'CC0-1.0', heading: /^[ \t]*Creative Commons Legal Code\s*\n\s*CC0 1\.0 Universal/m },
  { name: 'GPL-2', heading: /^[ \t]*GNU GENERAL PUBLIC LICENSE\s*\n\s*Version 2, June 1991/m },
  { name: 'GPL-3', heading: /^[ \t]*GNU GENERAL PUBLIC LICENSE\s*\n\s*Version 3, 29 June 2007/m },
  { name: 'LGPL-2.1', heading: /^[ \t]*GNU LESSER GENERAL PUBLIC LICENSE\s*\n\s*Version 2\.1, February 1999/m },
  { name: 'LGPL-3', heading: /^[ \t]*GNU LESSER GENERAL PUBLIC LICENSE\s*\n\s*Version 3, 29 June 2007/m },
];

/** A licence text with any full common licence in it replaced by where Debian keeps it. */
function withCommonLicences(text: string): string {
  const found = COMMON_LICENCES.map((licence) => ({ ...licence, at: text.search(licence.heading) })).filter(
    (licence) => licence.at >= 0,
  );
  if (found.length === 0) return text;
  const first = Math.min(...found.map((licence) => licence.at));
  const pointers = found
    .sort((a, b) => a.at - b.at)
    .map(
      (licence) =>
        `On Debian systems the full text of ${licence.name} is in /usr/share/common-licenses/${licence.name}.`,
    );
  return [text.slice(0, first).trim(), ...pointers].filter(Boolean).join('\n\n');
}

/** A package's licence expression as a Debian short name. */
function debianLicence(license: string): string {
  const name = license
    .replace(/[()]/g, '')
    .replace(/\s+OR\s+/g, ' or ')
    .replace(/\s+AND\s+/g, ' and ')
    .trim();
  return /^[A-Za-z0-9.+-]+( (or|and) [A-Za-z0-9.+-]+)*$/.test(name) ? name : 'other';
}

/** The copyright lines of licence texts, without their "Copyright (c)". */
function copyrightHolders(texts: string[]): string[] {
  const holders = new Set<string>();
  for (const text of texts) {
    for (const line of text.split('\n')) {
      const match =
        /^\s*(?:Copyright\s*(?:\(c\)|©)|Copyright\s+(?=\d)|©|\(c\)\s+(?=\d))\s*(.+)$/i.exec(line) ??
        // "Copyright" and a name, as a licence's own line (not its sentences about copyright).
        /^\s*Copyright\s+(?!(?:notices?|licen[cs]es?|holders?|owners?|and|of|to|law|laws|statement)\b)([A-Z].+)$/.exec(
          line,
        );
      if (match) holders.add(match[1].replace(/^(?:\(c\)|©)\s*/i, '').trim());
    }
  }
  return [...holders];
}

/** A field's value: the first line after the name, the rest indented, empty lines as ".". */
function field(name: string, first: string, rest: string[] = []): string {
  const lines = rest.map((line) => (line.trim() === '' ? ' .' : ` ${line.replace(/\s+$/, '')}`));
  return [`${name}: ${first}`.trimEnd(), ...lines].join('\n');
}

/**
 * Debian's machine-readable copyright file of the components: the first is
 * the program itself (its "Files" pattern "*"), the others what it embeds,
 * each with its copyright holders and licence texts.
 */
export function debianCopyright(components: CopyrightComponent[]): string {
  const paragraphs = [
    ['Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/', 'Upstream-Name: Kestrane'].join(
      '\n',
    ),
  ];
  for (const component of components) {
    const holders = copyrightHolders(component.texts);
    if (holders.length === 0) holders.push(component.holders ?? `the authors of ${component.name}`);
    const texts = component.texts.map(withCommonLicences);
    const body =
      texts.length > 0
        ? texts.join('\n\n')
        : `The package ships no licence file; its package.json names the licence "${component.license}".`;
    paragraphs.push(
      [
        field('Files', component.files),
        field('Copyright', holders[0], holders.slice(1)),
        field('License', debianLicence(component.license), body.split('\n')),
        field('Comment', `${component.name} ${component.version}`.trim(), component.note ? [component.note] : []),
      ].join('\n'),
    );
  }
  return paragraphs.join('\n\n') + '\n';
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
      // The bundled files of each package, by package folder.
      const modules = new Map<string, string[]>();
      for (const id of this.getModuleIds()) {
        const folder = packageFolderOf(id);
        if (!folder) continue;
        const file = id.replace(/^\0+/, '').split('?')[0];
        const files = modules.get(folder) ?? [];
        if (/\.(m?js|cjs)$/.test(file) && existsSync(file)) files.push(file);
        modules.set(folder, files);
      }
      const folders = new Set(modules.keys());
      const carried = carriedPackages(modules);
      for (const folder of carried.keys()) folders.add(folder);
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
      const root = dirname(own);
      const nameOf = (folder: string): string => manifestOf(folder).name;
      const ownSource: CopyrightComponent = {
        name: 'Kestrane',
        version,
        license: 'MIT',
        texts: [readFileSync(own, 'utf8').trim()],
        files: '*',
      };
      const components: CopyrightComponent[] = [ownSource];
      const packages = [...folders].map((folder) => ({
        folder,
        name: folder.split(`node_modules${sep}`).pop() ?? folder,
      }));
      packages.sort((a, b) => (a.name === b.name ? (a.folder < b.folder ? -1 : 1) : a.name < b.name ? -1 : 1));
      const seen = new Set<string>();
      for (const { folder } of packages) {
        const carriers = [...(carried.get(folder) ?? [])].map(nameOf).sort();
        const source = npmSource(folder, [...(files.get(folder) ?? [])].sort(), carriers);
        // The same release installed twice in the tree is listed once.
        const text = noticeSection(source);
        if (seen.has(text)) continue;
        seen.add(text);
        components.push({
          ...source,
          files: `${relative(root, folder).split(sep).join('/')}/*`,
          holders: authorOf(folder),
        });
      }
      for (const entry of native) {
        const missing = entry.files.filter((file) => !existsSync(file));
        if (missing.length > 0)
          this.error(`licence of ${entry.name} not found: ${missing.join(', ')} (run scripts/setup)`);
        const { files: licenceFiles, sources, ...rest } = entry;
        components.push({
          ...rest,
          texts: entry.texts ?? licenceFiles.map((file) => readFileSync(file, 'utf8').trim()),
          files: sources,
        });
      }
      const sections = components.map(({ files: _files, holders: _holders, ...source }) => noticeSection(source));
      this.emitFile({ type: 'asset', fileName: COPYRIGHT_FILE, source: debianCopyright(components) });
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

/**
 * What the source files below `folder` state of themselves in their SPDX
 * lines: the copyright holders, the most often named first, and the licence
 * identifiers.
 */
export function spdxStatements(folder: string): { holders: string[]; licenses: string[] } {
  const holders = new Map<string, number>();
  const licenses = new Set<string>();
  const visit = (dir: string): void => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      const stat = statSync(path, { throwIfNoEntry: false });
      if (stat?.isDirectory()) visit(path);
      if (!stat?.isFile()) continue;
      for (const line of readFileSync(path, 'utf8').split('\n')) {
        const holder = /SPDX-FileCopyrightText:\s*(.+?)\s*$/.exec(line)?.[1];
        if (holder) holders.set(holder, (holders.get(holder) ?? 0) + 1);
        const license = /SPDX-License-Identifier:\s*(.+?)\s*$/.exec(line)?.[1];
        if (license) licenses.add(license);
      }
    }
  };
  visit(folder);
  return {
    holders: [...holders.entries()].sort((a, b) => b[1] - a[1]).map(([holder]) => holder),
    licenses: [...licenses].sort(),
  };
}

/** The text of the stand-alone "License: <name>" paragraph of a Debian machine-readable copyright file, or null. */
export function debianLicenceText(copyright: string, name: string): string | null {
  for (const paragraph of copyright.split(/\n\s*\n/)) {
    const lines = paragraph.split('\n');
    if (lines[0].trim() !== `License: ${name}` || lines.length < 2) continue;
    return lines
      .slice(1)
      .map((line) => (line.trim() === '.' ? '' : line.replace(/^ /, '')))
      .join('\n')
      .trim();
  }
  return null;
}

/**
 * JSON for Modern C++ as its headers state it: holders and licence from
 * their SPDX lines, and the licence text (MIT, which Debian calls Expat) from
 * the copyright file of Debian's package, headed by those holders as the
 * library's own licence file is.
 */
function nlohmannSource(): NativeSource {
  const headers = '/usr/include/nlohmann';
  const debian = '/usr/share/doc/nlohmann-json3-dev/copyright';
  const missing = [headers, debian].filter((path) => !existsSync(path));
  const source = {
    name: 'JSON for Modern C++ (nlohmann/json)',
    version: nlohmannVersion(),
    note: "A header-only library compiled into the program from Debian's nlohmann-json3-dev: holders and licence as its headers state them.",
    sources: `${headers}/*`,
  };
  // The build names what is missing.
  if (missing.length > 0) return { ...source, license: 'MIT', files: missing };
  const { holders, licenses } = spdxStatements(headers);
  const mit = debianLicenceText(readFileSync(debian, 'utf8'), 'Expat');
  const license = licenses.join(' AND ');
  if (holders.length === 0 || license !== 'MIT' || mit === null) {
    throw new Error(`${headers} is not what the notices expect: holders ${holders.join('; ')}, licence ${license}`);
  }
  const text = ['MIT License', holders.map((holder) => `Copyright (c) ${holder}`).join('\n'), mit].join('\n\n');
  return { ...source, license, files: [debian], texts: [text] };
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
      sources: '.vendor/quickjs-2021-03-27/*',
    },
    {
      name: 'BLAKE3 (C implementation)',
      version: blake3 ? blake3.slice('blake3-'.length) : '',
      license: 'CC0-1.0 OR Apache-2.0',
      note: "File digests, compiled into the program from the sources of Debian's librust-blake3-dev.",
      files: [join(cargo, blake3 ?? 'blake3-(missing)', 'LICENSE')],
      sources: `${cargo}/${blake3 ?? 'blake3-*'}/c/*`,
    },
    nlohmannSource(),
  ];
}

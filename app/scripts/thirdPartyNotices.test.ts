// @vitest-environment node
// The notices plug-in in a real page build of a small package tree: every
// package whose code lands in the bundle is named with its licence text,
// also a package that a dependency carries inside its own prebuilt bundle,
// and nothing the bundle does not hold.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { build } from 'vite';

import {
  debianCopyright,
  debianLicenceText,
  licenceOfTexts,
  spdxStatements,
  thirdPartyNotices,
} from './thirdPartyNotices';
import { parseNotices } from '../src/lib/about/licenceNotices';

// The code of "inner", a small tokenizer, as its package ships it.
const INNER_SOURCE = `export const QuoteType = { NoValue: 0, Unquoted: 1, Single: 2, Double: 3 };
export function isWhitespace(character) {
    return character === 0x20 || character === 0x0a || character === 0x09 || character === 0x0c || character === 0x0d;
}
export class Tokenizer {
    constructor(callbacks) {
        this.callbacks = callbacks;
        this.sectionStart = 0;
        this.index = 0;
    }
    parse(text) {
        for (this.index = 0; this.index < text.length; this.index++) {
            if (isWhitespace(text.charCodeAt(this.index))) this.emitSection(text);
        }
        this.emitSection(text);
    }
    emitSection(text) {
        if (this.sectionStart < this.index) this.callbacks.ontext(text.slice(this.sectionStart, this.index));
        this.sectionStart = this.index + 1;
    }
}
`;

// "outer" was built with "inner" inside its own bundle (renamed as bundlers do).
const OUTER_SOURCE = `${INNER_SOURCE.replace('constructor(callbacks)', 'constructor(callbacks2)').replace(
  'this.callbacks = callbacks;',
  'this.callbacks = callbacks2;',
)}
export function words(text) {
    const found = [];
    new Tokenizer({ ontext: (word) => found.push(word) }).parse(text);
    return found;
}
`;

const MIT_TEXT = `Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction.

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED.`;

interface Package {
  name: string;
  version: string;
  license?: string;
  dependencies?: Record<string, string>;
  files: Record<string, string>;
}

const PACKAGES: Package[] = [
  {
    name: 'outer',
    version: '1.2.0',
    license: 'MIT',
    dependencies: { inner: '^2.0.0', helper: '^1.0.0' },
    files: { 'dist/index.mjs': OUTER_SOURCE, LICENSE: 'Copyright (c) 2024 Outer Authors\n\nMIT licence text' },
  },
  {
    name: 'inner',
    version: '2.0.1',
    license: 'BSD-2-Clause',
    files: { 'lib/esm/index.js': INNER_SOURCE, LICENSE: 'Copyright (c) 2019 Inner Authors\n\nBSD-2-Clause text' },
  },
  {
    // A dependency of "outer" that its bundle does not carry.
    name: 'helper',
    version: '1.0.0',
    license: 'ISC',
    files: {
      'index.js':
        'export function unusedHelperOfOuter(value) {\n    return { value, wrapped: true, helper: "helper" };\n}\n',
      LICENSE: 'ISC text',
    },
  },
  {
    // Names no licence in its manifest; its licence file is the MIT licence, with a holder and no year.
    name: 'bare',
    version: '0.1.0',
    files: {
      'index.js': 'export function whisper(text) {\n    return text.toLowerCase();\n}\n',
      license: `The MIT License (MIT)\n\nCopyright Bare Author <bare@example.com>\n\n${MIT_TEXT}`,
    },
  },
  {
    name: 'plain',
    version: '3.0.0',
    license: 'Apache-2.0',
    files: {
      'index.js': 'export function shout(text) {\n    return text.toUpperCase();\n}\n',
      LICENSE: `Copyright 2020 Plain Authors\n\n${'                                 Apache License\n                           Version 2.0, January 2004\n\n   TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION\n'}${'   the licence itself.\n'.repeat(600)}`,
    },
  },
];

let work: string;
let asset: (name: string) => string;

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'kestrane-notices-'));
  for (const pkg of PACKAGES) {
    const folder = join(work, 'node_modules', pkg.name);
    const manifest = {
      name: pkg.name,
      version: pkg.version,
      ...(pkg.license ? { license: pkg.license } : {}),
      type: 'module',
      main: Object.keys(pkg.files)[0],
      dependencies: pkg.dependencies,
    };
    const files = { ...pkg.files, 'package.json': JSON.stringify(manifest) };
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(dirname(join(folder, name)), { recursive: true });
      writeFileSync(join(folder, name), text);
    }
  }
  writeFileSync(join(work, 'OWN_LICENSE'), 'MIT License\n\nCopyright (c) 2026 The Kestrane developers');
  writeFileSync(
    join(work, 'entry.js'),
    "import { words } from 'outer';\nimport { shout } from 'plain';\nimport { whisper } from 'bare';\ndocument.title = words(shout(whisper('a b'))).join();\n",
  );
  const output = await build({
    root: work,
    configFile: false,
    logLevel: 'silent',
    plugins: [thirdPartyNotices({ own: join(work, 'OWN_LICENSE'), version: '9.9.9', native: [] })],
    build: { write: false, minify: true, rollupOptions: { input: join(work, 'entry.js') } },
  });
  const bundles = Array.isArray(output) ? output : [output];
  asset = (name: string): string => {
    for (const bundle of bundles) {
      if (!('output' in bundle)) continue;
      for (const file of bundle.output) {
        if (file.type === 'asset' && file.fileName === name) return String(file.source);
      }
    }
    throw new Error(`the build made no ${name}`);
  };
}, 60_000);

afterAll(() => rmSync(work, { recursive: true, force: true }));

describe('the notices of a page build', () => {
  it('name every package of the bundle, those carried inside another package too, and no other', () => {
    const named = Object.fromEntries(parseNotices(asset('third-party-notices.txt')).notices.map((n) => [n.name, n]));
    expect(Object.keys(named).sort()).toEqual(['Kestrane', 'bare', 'inner', 'outer', 'plain']);
    expect(named.inner.version).toBe('2.0.1');
    expect(named.inner.license).toBe('BSD-2-Clause');
    expect(named.inner.text).toContain('Copyright (c) 2019 Inner Authors');
    expect(named.inner.note).toContain('carried inside the bundled code of outer');
    expect(named.bare.license).toBe('MIT');
    expect(named.bare.note).toContain('names no licence');
  });

  it('give Debian a machine-readable copyright with every component and its licence', () => {
    const copyright = asset('copyright');
    expect(copyright).toMatch(
      /^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/\n/,
    );
    const paragraphs = copyright.trim().split('\n\n');
    const field = (paragraph: string, name: string): string | undefined =>
      paragraph.match(new RegExp(`^${name}: (.*)$`, 'm'))?.[1];
    const byFiles = Object.fromEntries(
      paragraphs.filter((p) => p.startsWith('Files: ')).map((p) => [field(p, 'Files'), p]),
    );
    expect(Object.keys(byFiles)).toEqual([
      '*',
      'node_modules/bare/*',
      'node_modules/inner/*',
      'node_modules/outer/*',
      'node_modules/plain/*',
    ]);
    expect(field(byFiles['*'], 'License')).toBe('MIT');
    expect(field(byFiles['*'], 'Copyright')).toBe('2026 The Kestrane developers');
    expect(field(byFiles['node_modules/inner/*'], 'Copyright')).toBe('2019 Inner Authors');
    expect(field(byFiles['node_modules/inner/*'], 'License')).toBe('BSD-2-Clause');
    // Holder and licence as the licence file states them, where the manifest names neither.
    expect(field(byFiles['node_modules/bare/*'], 'Copyright')).toBe('Bare Author <bare@example.com>');
    expect(field(byFiles['node_modules/bare/*'], 'License')).toBe('MIT');
    // The full Apache licence is Debian's own copy, named rather than repeated.
    expect(copyright).not.toContain('TERMS AND CONDITIONS FOR USE');
    expect(byFiles['node_modules/plain/*']).toContain('/usr/share/common-licenses/Apache-2.0');
    // Every line of a field's continuation starts with a space; an empty one is " .".
    for (const line of copyright.split('\n')) expect(line).not.toMatch(/^\s+$/);
  });

  it('turn package licence expressions into Debian short names', () => {
    const text = debianCopyright([
      { name: 'a', version: '1', license: '(MPL-2.0 OR Apache-2.0)', texts: ['x'], files: 'a/*' },
      { name: 'b', version: '1', license: 'MIT AND Apache-2.0', texts: ['x'], files: 'b/*' },
      { name: 'c', version: '1', license: 'not named; see the text below', texts: ['x'], files: 'c/*' },
    ]);
    expect(text).toContain('\nLicense: MPL-2.0 or Apache-2.0\n');
    expect(text).toContain('\nLicense: MIT and Apache-2.0\n');
    expect(text).toContain('\nLicense: other\n');
  });
});

describe('what a compiled-in library states of itself', () => {
  it('reads holders and licence from the SPDX lines of its headers, the most often named holder first', () => {
    const folder = mkdtempSync(join(tmpdir(), 'kestrane-spdx-'));
    try {
      const header = (holders: string[]): string =>
        [
          ...holders.map((h) => `// SPDX-FileCopyrightText: ${h}`),
          '// SPDX-License-Identifier: MIT',
          '#pragma once',
        ].join('\n');
      mkdirSync(join(folder, 'detail'));
      writeFileSync(join(folder, 'json.hpp'), header(['2013-2022 Main Author <https://example.com>']));
      writeFileSync(
        join(folder, 'detail', 'a.hpp'),
        header(['2009 Helper One', '2013-2022 Main Author <https://example.com>']),
      );
      writeFileSync(join(folder, 'detail', 'b.hpp'), header(['2013-2022 Main Author <https://example.com>']));
      expect(spdxStatements(folder)).toEqual({
        holders: ['2013-2022 Main Author <https://example.com>', '2009 Helper One'],
        licenses: ['MIT'],
      });
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  it('takes a licence text from its Debian paragraph, not from another licence quoted there', () => {
    // A package's copyright file that also names the licence of a test tool it does not install.
    const copyright = [
      'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
      '',
      'Files: *\nCopyright: 2013-2022 Main Author\nLicense: Expat',
      '',
      'Files: tests/thirdparty/*\nCopyright: A University\nLicense: U-LIKE',
      '',
      'License: Expat\n Permission is hereby granted.\n .\n THE SOFTWARE IS PROVIDED "AS IS".',
      '',
      'License: U-LIKE\n Copyright (c) 2003-2017 A University.\n All rights reserved.',
    ].join('\n');
    expect(debianLicenceText(copyright, 'Expat')).toBe(
      'Permission is hereby granted.\n\nTHE SOFTWARE IS PROVIDED "AS IS".',
    );
    expect(debianLicenceText(copyright, 'GPL-2')).toBeNull();
  });

  it('tells a licence by its words only when every text is that licence', () => {
    expect(licenceOfTexts([`Copyright 2020 Someone\n\n${MIT_TEXT}`])).toBe('MIT');
    expect(licenceOfTexts([MIT_TEXT, 'Some other terms'])).toBeNull();
    expect(licenceOfTexts([])).toBeNull();
  });
});

// The ways a 10 MB reply can reach a page, measured in a bare WebKitGTK window
// (bench/bridge_ways.cpp, with a web process extension of its own,
// bench/bridge_ways_extension.c) beside the back end's `read_file` of the
// same chapter (`kestrane_bench_files --read`, run at the start of each round):
//   - the scheme's body read as text, and as bytes decoded in the page (the
//     engine reads the stream 8 KiB at a time);
//   - the same with no length given for the body, and from a stream that
//     answers each read at once;
//   - one script call with the text as its string argument (the program's
//     held replies);
//   - a memory file handed to the web process extension, read into a byte
//     array of the page and decoded there (the program's way with its
//     extension), and mapped by the extension and made into a string there;
// each to the text in hand and then to the value (`JSON.parse`); and
// `JSON.parse` of the reply once it is in the page, the floor of any way.
//   node bench/bridge_ways.mjs    (KESTRANE_BINARY names the build whose kestrane_bench_files
//                                  is used, default build-test; BENCH_READS the rounds, default 9)
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(dirname(process.env.KESTRANE_BINARY ?? join(here, '..', 'build-test', 'kestrane')));
const READS = Number(process.env.BENCH_READS ?? 9);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const folder = mkdtempSync(join(tmpdir(), 'kestrane-bench-ways-'));
try {
  const flags = (packages) =>
    execFileSync('pkg-config', ['--cflags', '--libs', ...packages], {
      encoding: 'utf8',
    }).trim();
  const host = join(folder, 'bridge_ways');
  const extensions = join(folder, 'extensions');
  mkdirSync(extensions);
  execFileSync(
    'sh',
    [
      '-c',
      `c++ -std=c++20 -O2 -g -o '${host}' '${join(here, 'bridge_ways.cpp')}' ${flags(['gtk+-3.0', 'webkit2gtk-4.1'])}`,
    ],
    { stdio: 'inherit' },
  );
  execFileSync(
    'sh',
    [
      '-c',
      `cc -O2 -g -shared -fPIC -o '${join(extensions, 'libbridge_ways.so')}' '${join(here, 'bridge_ways_extension.c')}' ${flags(['webkit2gtk-web-extension-4.1'])}`,
    ],
    { stdio: 'inherit' },
  );

  // The chapter of bench/bridge.mjs, and its text as a reply's JSON.
  const paragraph =
    'The lighthouse keeper counted the ships that passed in the night, and wrote their names in a book. “Again,” she said. 灯塔看守人数着夜里经过的船。\n\n';
  const text = paragraph.repeat(Math.ceil(10_000_000 / Buffer.byteLength(paragraph)));
  const chapter = join(folder, 'chapter.md');
  const reply = join(folder, 'reply.json');
  writeFileSync(chapter, text);
  writeFileSync(reply, JSON.stringify(text));

  const out = execFileSync(
    'xvfb-run',
    ['-a', host, reply, extensions, String(READS), join(build, 'kestrane_bench_files'), '--read', chapter, '3'],
    { encoding: 'utf8', maxBuffer: 1 << 24, timeout: 1_800_000 },
  );
  const rounds = out
    .trim()
    .split('\n')
    .filter((line) => line.startsWith('{'))
    .map((line) => JSON.parse(line));
  const failed = rounds.find((round) => round.error);
  if (failed) throw new Error(failed.error);

  const ms = (values) =>
    `${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)} to ${Math.max(...values).toFixed(0)})`;
  const spread = (values) =>
    `${Math.min(...values).toFixed(2)} / ${median(values).toFixed(2)} / ${Math.max(...values).toFixed(2)}`;
  const column = (key) => rounds.map((round) => round[key]);
  const ratio = (key) => rounds.map((round) => round[key] / round.backend);
  console.log(
    `a 10 MB chapter (${rounds[0].characters} characters), ${rounds.length} rounds, median (min to max); ratios to the back end's read per round (min / median / max):`,
  );
  console.log(`  the back end's read_file alone            ${ms(column('backend'))}`);
  const ways = {
    schemeText: "the scheme's body, as text",
    schemeBytes: "the scheme's body, as bytes decoded",
    schemeNoLength: 'the same, no length given',
    schemeAtOnce: 'the same, a stream answering at once',
    scriptCall: 'one script call, text as its argument',
    memoryFile: 'a memory file, through an extension',
    memoryFileString: 'the same, a string made by the extension',
  };
  for (const [key, name] of Object.entries(ways)) {
    console.log(
      `  ${name.padEnd(40)} text ${ms(column(key))}, value ${ms(column(`${key}Parsed`))}, ratio of the value ${spread(ratio(`${key}Parsed`))}`,
    );
  }
  console.log(`    of the memory file: TextDecoder          ${ms(column('memoryFileDecoding'))}`);
  console.log(
    `  JSON.parse of the reply in the page alone  ${ms(column('parseAlone'))}, ratio ${spread(ratio('parseAlone'))}`,
  );
} finally {
  rmSync(folder, { recursive: true, force: true });
}

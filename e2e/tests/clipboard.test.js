import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { decodePng, encodePng as png } from '../lib/png.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The clipboard's image read by the program as PNG, with the X clipboard of
// the program's own display filled by xclip.

const home = makeHome();
let program;
let display;
let owner = null;

function chunkTypes(bytes) {
  const types = [];
  for (let at = 8; at < bytes.length; at += 12 + bytes.readUInt32BE(at))
    types.push(bytes.toString('latin1', at + 4, at + 8));
  return types;
}

const targets = () => {
  try {
    return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], {
      env: display,
      encoding: 'utf8',
      timeout: 5000,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
  } catch {
    return '';
  }
};

/** Makes xclip (in the foreground, ended by the test) the clipboard's owner with `file` as `type`. */
async function putOnClipboard(file, type) {
  owner?.kill();
  owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', type, '-i', file], {
    env: display,
    stdio: 'ignore',
  });
  await waitFor(`the clipboard to offer ${type}`, () => targets().split('\n').includes(type));
}

const readClipboard = () => program.invoke('read_clipboard_image');

before(async () => {
  program = await startProgram({ home });
  await program.waitForPage();
  const theirs = program.programEnvironment();
  display = { ...process.env, DISPLAY: theirs.DISPLAY, XAUTHORITY: theirs.XAUTHORITY };
});

after(async () => {
  owner?.kill();
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('an image on the clipboard comes back as an RGBA PNG with its size', async () => {
  const file = join(home, 'two.png');
  writeFileSync(file, png(2, [[255, 0, 0, 255, 0, 0, 255, 128]]));
  await putOnClipboard(file, 'image/png');
  const { ok, value } = await readClipboard();
  assert.equal(ok, true, JSON.stringify(value));
  assert.equal(value.mime, 'image/png');
  assert.deepEqual([value.width, value.height], [2, 1]);
  const bytes = Buffer.from(value.bytes);
  assert.deepEqual(chunkTypes(bytes), ['IHDR', 'IDAT', 'IEND']);
  assert.equal(bytes[8 + 8 + 9], 6, 'colour type RGBA');
  const decoded = decodePng(bytes);
  assert.equal(decoded.pixel(0, 0), '#ff0000');
  assert.equal(decoded.pixel(1, 0), '#0000ff');
});

test('text on the clipboard is no image', async () => {
  const file = join(home, 'words.txt');
  writeFileSync(file, 'just words');
  await putOnClipboard(file, 'UTF8_STRING');
  const { ok, value } = await readClipboard();
  assert.equal(ok, false);
  assert.match(value, /^no image on clipboard: /);
});

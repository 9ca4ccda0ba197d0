import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

const home = makeHome();
const novel = join(realpathSync(home), 'novel');
const poems = join(realpathSync(home), 'poems');
const chapter = join(novel, 'chapter-1.md');
mkdirSync(novel, { recursive: true });
mkdirSync(poems, { recursive: true });
writeFileSync(chapter, '# One\n');

let program;
let mainHandle;
let otherHandle;

before(async () => {
  // Which window wins is what is tried here, not the router's deadline: a
  // page on a busy machine may take longer than the 250 ms it waits.
  program = await startProgram({ home, env: { KESTRANE_TEST_BID_WAIT_MS: '10000' } });
  await program.waitForPage();
  mainHandle = await program.session.command('GET', '/window');
  ({ handle: otherHandle } = await program.session.command('POST', '/window/new', { type: 'window' }));
});
after(() => program?.stop());

const switchTo = (handle) => program.session.command('POST', '/window', { handle });

// Opens `dir` in the current window and keeps what the router sends it; the page bids on its own.
async function showAndRecord(dir) {
  await program.session.executeAsync(
    'const [d, done] = arguments; window.__KESTRANE_PAGE__.openProject(d).then(done);',
    dir,
  );
  await program.session.executeAsync(
    `const done = arguments[0];
     const ipc = window.__KESTRANE_IPC__;
     window.__routing = { requests: [], deliveries: [] };
     Promise.all([
       ipc.listen('file-open-bid-request', ({ payload }) => window.__routing.requests.push(payload)),
       ipc.listen('open-file-deliver', ({ payload }) => window.__routing.deliveries.push(payload)),
     ]).then(() => done(true));`,
  );
}

const seen = () => program.session.execute('return window.__routing;');
const tabPaths = () => program.session.execute('return window.__KESTRANE_PAGE__.tabs.allTabs.map((t) => t.filePath);');

test('a file opened from one window goes to the window whose project holds it, and to it alone', async () => {
  await switchTo(otherHandle);
  await program.waitForPage();
  await showAndRecord(novel);
  await switchTo(mainHandle);
  await showAndRecord(poems);

  const { value: labels } = await program.invoke('plugin:window|get_all_windows');
  const other = labels.find((label) => label !== 'main');
  assert.match(other, /^kestrane-\d+$/);

  const routed = await program.invoke('route_single_file_open_cmd', {
    sourceLabel: 'main',
    path: chapter,
    line: 12,
    forceNew: false,
  });
  assert.deepEqual(routed, { ok: true, value: { winner_label: other } });

  const request = { bid_id: 1, path: chapter };
  assert.deepEqual(await seen(), { requests: [request], deliveries: [] });
  assert.deepEqual(await tabPaths(), []);
  await switchTo(otherHandle);
  const theirs = await waitFor('the delivery', async () => ((await seen()).deliveries.length ? seen() : null));
  assert.deepEqual(theirs, {
    requests: [request],
    deliveries: [{ path: chapter, line: 12, col: null, target_label: other }],
  });
  await waitFor('the chapter to open there', async () => (await tabPaths()).includes(chapter));
  await switchTo(mainHandle);
});

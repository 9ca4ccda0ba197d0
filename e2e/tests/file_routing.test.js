import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

let program;
let mainHandle;
let otherHandle;

before(async () => {
  program = await startProgram();
  await program.waitForPage();
  mainHandle = await program.session.command('GET', '/window');
  ({ handle: otherHandle } = await program.session.command('POST', '/window/new', { type: 'window' }));
});
after(() => program?.stop());

// Makes the current window answer every bid request as told, and keep what reaches it.
function bidAs(bid) {
  return program.session.executeAsync(
    `const [bid, done] = arguments;
     const ipc = window.__KESTRANE_IPC__;
     window.__routing = { requests: [], deliveries: [] };
     Promise.all([
       ipc.listen('file-open-bid-request', ({ payload }) => {
         window.__routing.requests.push(payload);
         ipc.invoke('submit_file_open_bid', { bidId: payload.bid_id, ...bid });
       }),
       ipc.listen('open-file-deliver', ({ payload }) => window.__routing.deliveries.push(payload)),
     ]).then(() => done(true));`,
    bid,
  );
}

const seen = () => program.session.execute('return window.__routing;');

test('a file opened from one window goes to the window that claims it, and to it alone', async () => {
  await program.session.command('POST', '/window', { handle: otherHandle });
  await program.waitForPage();
  // This window names the asking one as its label: the back end counts the
  // bid for the window that sent it, so the asking window cannot win by it.
  await bidAs({ windowLabel: 'main', canClaim: true, hasProject: true });
  await program.session.command('POST', '/window', { handle: mainHandle });
  await bidAs({ windowLabel: 'main', canClaim: false, hasProject: false });

  const { value: labels } = await program.invoke('plugin:window|get_all_windows');
  const other = labels.find((label) => label !== 'main');
  assert.match(other, /^kestrane-\d+$/);

  const routed = await program.invoke('route_single_file_open_cmd', {
    sourceLabel: 'main',
    path: '/projects/novel/chapter-1.md',
    line: 12,
    forceNew: false,
  });
  assert.deepEqual(routed, { ok: true, value: { winner_label: other } });

  const request = { bid_id: 1, path: '/projects/novel/chapter-1.md' };
  assert.deepEqual(await seen(), { requests: [request], deliveries: [] });
  await program.session.command('POST', '/window', { handle: otherHandle });
  const theirs = await waitFor('the delivery', async () => ((await seen()).deliveries.length ? seen() : null));
  assert.deepEqual(theirs, {
    requests: [request],
    deliveries: [{ path: '/projects/novel/chapter-1.md', line: 12, col: null, target_label: other }],
  });
  await program.session.command('POST', '/window', { handle: mainHandle });
});

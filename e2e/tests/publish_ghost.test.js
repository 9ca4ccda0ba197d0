import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { makeHome, startOnProject } from '../lib/program.js';
import { json, startStandIn, writeSettings } from '../lib/standin.js';
import { waitFor } from '../lib/wait.js';

// Publishing a chapter to a stand-in Ghost site on this machine: the site
// answers only requests whose Admin API token is signed with the key's
// secret and carries the right claims; the image goes up first, the
// Markdown becomes HTML through the installed Pandoc, the post comes last.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const chapter = join(novel, 'chapter.md');
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');
const KEY_ID = '65f1c0ffee';
const SECRET = 'a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90';

let program;
let service;
let base;
let requests = [];
const page = (script, ...args) => program.session.execute(script, ...args);

const fromBase64url = (text) => Buffer.from(text.replace(/-/g, '+').replace(/_/g, '/'), 'base64');

/** What the site checks of the Authorization header; null when it holds. */
function tokenProblem(authorization) {
  const match = /^Ghost ([^.]+)\.([^.]+)\.([^.]+)$/.exec(authorization ?? '');
  if (!match) return 'no Ghost token';
  const [, header, claims, signature] = match;
  if (fromBase64url(header).toString() !== JSON.stringify({ alg: 'HS256', kid: KEY_ID, typ: 'JWT' })) return 'header';
  const { aud, exp, iat } = JSON.parse(fromBase64url(claims).toString());
  if (aud !== '/admin/' || exp !== iat + 300 || Math.abs(iat - Date.now() / 1000) > 60) return 'claims';
  const expected = createHmac('sha256', Buffer.from(SECRET, 'hex')).update(`${header}.${claims}`).digest('base64url');
  return expected === signature ? null : 'signature';
}

function ghost(request) {
  const problem = tokenProblem(request.headers.authorization);
  if (problem) return json(401, { errors: [{ message: `Invalid token: ${problem}` }] });
  if (request.headers['accept-version'] !== 'v5.0') return json(400, { errors: [{ message: 'no version' }] });
  if (request.method === 'GET' && request.url === '/ghost/api/admin/tags/?limit=all')
    return json(200, { tags: [{ name: 'fiction' }] });
  if (request.method === 'POST' && request.url === '/ghost/api/admin/images/upload/') {
    return json(201, { images: [{ url: `${base}/content/images/river.png` }] });
  }
  if (request.method === 'POST' && request.url === '/ghost/api/admin/posts/?source=html') {
    return json(201, { posts: [{ id: '64a0post', url: `${base}/the-river/` }] });
  }
  return json(404, { errors: [{ message: 'not found' }] });
}

before(async () => {
  mkdirSync(join(novel, 'img'), { recursive: true });
  writeFileSync(chapter, '# The River\n\nIt ran *deep*. ![river](img/river.png)\n');
  writeFileSync(join(novel, 'img', 'river.png'), PNG);
  service = await startStandIn(ghost);
  ({ base, requests } = service);
  writeSettings(home, {
    publish: {
      channels: [
        { id: 'g-1', name: 'My Ghost', platform: 'ghost', admin_url: `${base}/`, api_key: `${KEY_ID}:${SECRET}` },
      ],
    },
  });
  program = await startOnProject(novel, { home, open: chapter });
});

after(async () => {
  await program?.stop();
  await service?.close();
  rmSync(home, { recursive: true, force: true });
});

test('a chapter is published to Ghost under a signed token', async () => {
  await program.session.click('[data-share-button="pane-1"]');
  await waitFor('the share menu', () => page("return document.querySelector('[data-share-channel=g-1]') !== null;"));
  await program.session.click('[data-share-channel=g-1]');
  await waitFor('the publish dialog', () => page("return document.querySelector('[data-publish-dialog]') !== null;"));
  assert.equal(await page("return document.querySelector('[data-publish-field=title]').value;"), 'The River');
  await program.session.click('[data-publish-submit]');
  await waitFor(
    'the published link',
    () => page("return document.querySelector('[data-publish-link]')?.textContent ?? null;"),
    {
      timeoutMs: 30_000,
    },
  );
  assert.equal(await page("return document.querySelector('[data-publish-link]').textContent;"), `${base}/the-river/`);
  await keepScreenshot('publish-ghost-done.png', program);

  const calls = requests.map((r) => `${r.method} ${r.url}`);
  assert.deepEqual(
    calls.filter((call) => !call.startsWith('GET /ghost/api/admin/tags/')),
    ['POST /ghost/api/admin/images/upload/', 'POST /ghost/api/admin/posts/?source=html'],
  );
  for (const request of requests) assert.equal(tokenProblem(request.headers.authorization), null);
  const upload = requests.find((r) => r.url === '/ghost/api/admin/images/upload/').body.toString('latin1');
  assert.ok(upload.indexOf('name="purpose"') < upload.indexOf('name="file"; filename="river.png"'));
  const { posts } = JSON.parse(requests.find((r) => r.url.startsWith('/ghost/api/admin/posts/')).body.toString('utf8'));
  assert.equal(posts.length, 1);
  assert.equal(posts[0].title, 'The River');
  assert.equal(posts[0].status, 'draft');
  assert.match(posts[0].html, /<em>deep<\/em>/);
  assert.ok(posts[0].html.includes(`src="${base}/content/images/river.png"`), posts[0].html);
  assert.deepEqual(Object.keys(posts[0]), ['html', 'slug', 'status', 'tags', 'title']);
});

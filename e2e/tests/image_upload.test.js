import assert from 'node:assert/strict';
import { createHash, createHmac } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startOnProject } from '../lib/program.js';
import { readSettings, startStandIn, writeSettings as writeSettingsFile } from '../lib/standin.js';
import { waitFor } from '../lib/wait.js';

// Pictures going to the writer's image host, against stand-ins on this
// machine: an S3-compatible store that checks every signature (recomputed
// here from the published signing rules) and an upload endpoint of the
// writer's own. "Upload all" from the share menu rewrites the links of the
// pictures that went, keeps the one that could not, and leaves the file on
// disk alone; a pasted picture goes up at once when the settings ask for it.
// A picture the chapter names outside the project, which the writer never
// chose, is not read and so never sent.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const chapter = join(novel, 'chapter.md');
// A whole picture of one pixel, so the editor can show it.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);
const JPG = Buffer.from('ffd8ffe000104a464946', 'hex');
const elsewhere = mkdtempSync(join(tmpdir(), 'kestrane-e2e-private-'));
const PRIVATE = join(elsewhere, 'private.png');
const TEXT = [
  '# Chapter One',
  '',
  '![river](img/river.png "Dawn")',
  '',
  '![boat](img/my%20boat.jpg) ![lost](img/lost.png)',
  '',
  `![secret](${PRIVATE})`,
  '',
].join('\n');
const SECRET = 'stand-in-secret';

let program;
let service;
let base;
let requests = [];
const page = (script, ...args) => program.session.execute(script, ...args);

/** The SigV4 check an S3 service makes: the path escaped once, every signed header, the body's digest. */
function sigv4Problem(request, body) {
  const auth = request.headers.authorization ?? '';
  const match = /^AWS4-HMAC-SHA256 Credential=([^,]+), SignedHeaders=([^,]+), Signature=([0-9a-f]{64})$/.exec(auth);
  if (!match) return 'no SigV4 authorization';
  const [, credential, signedHeaders, signature] = match;
  const [, date, region, service] = credential.split('/');
  const payload = createHash('sha256').update(body).digest('hex');
  if (request.headers['x-amz-content-sha256'] !== payload) return 'payload hash differs';
  const path = request.url.split('?')[0];
  const once = decodeURIComponent(path)
    .split('')
    .map((c) =>
      /[A-Za-z0-9\-._~/]/.test(c)
        ? c
        : [...Buffer.from(c)].map((b) => '%' + b.toString(16).toUpperCase().padStart(2, '0')).join(''),
    )
    .join('');
  if (once !== path) return `path not escaped once: ${path}`;
  const names = signedHeaders.split(';');
  const canonical = [
    'PUT',
    path,
    '',
    names.map((n) => `${n}:${String(request.headers[n]).trim()}\n`).join(''),
    signedHeaders,
    payload,
  ].join('\n');
  const toSign = [
    'AWS4-HMAC-SHA256',
    request.headers['x-amz-date'],
    credential.split('/').slice(1).join('/'),
    createHash('sha256').update(canonical).digest('hex'),
  ].join('\n');
  const mac = (key, text) => createHmac('sha256', key).update(text).digest();
  const key = mac(mac(mac(mac(`AWS4${SECRET}`, date), region), service), 'aws4_request');
  return createHmac('sha256', key).update(toSign).digest('hex') === signature ? null : 'signature differs';
}

function answer(request, body) {
  if (request.method === 'PUT' && request.url.startsWith('/pics/')) {
    const problem = sigv4Problem(request, body);
    return problem
      ? { status: 403, body: `<Error><Code>SignatureDoesNotMatch</Code><Message>${problem}</Message></Error>` }
      : { status: 200, body: '' };
  }
  if (request.method === 'POST' && request.url === '/custom/upload') {
    if (request.headers.authorization !== 'Bearer own-token') return { status: 401, body: 'who are you' };
    const name = /filename="([^"]+)"/.exec(body.toString('latin1'))?.[1];
    return { status: 200, body: JSON.stringify({ data: { url: `https://own.test/${name}` } }) };
  }
  return { status: 404, body: 'not here' };
}

function settings(active, autoOnPaste) {
  return {
    view: { wrap_file_names: true },
    image_hosts: {
      hosts: [
        {
          id: 'h-s3',
          name: 'Stand-in S3',
          provider: 's3',
          access_key_id: 'AK',
          secret_access_key: SECRET,
          bucket: 'pics',
          region: 'us-east-1',
          endpoint: base,
        },
        {
          id: 'h-own',
          name: 'Own endpoint',
          provider: 'custom',
          post_url: `${base}/custom/upload`,
          bearer: 'own-token',
        },
      ],
      active_host_id: active,
      auto_on_paste: autoOnPaste,
    },
  };
}

const writeSettings = (active, autoOnPaste) => writeSettingsFile(home, settings(active, autoOnPaste));
const editorText = () => page('return window.__KESTRANE_PAGE__.editors.editor("pane-1").view().state.doc.toString();');
const noticeTexts = () =>
  page("return [...document.querySelectorAll('[data-notice]')].map((n) => n.textContent.trim());");

before(async () => {
  mkdirSync(join(novel, 'img'), { recursive: true });
  mkdirSync(join(novel, '.kestrane'), { recursive: true });
  writeFileSync(chapter, TEXT);
  writeFileSync(join(novel, 'img', 'river.png'), PNG);
  writeFileSync(join(novel, 'img', 'my boat.jpg'), JPG);
  writeFileSync(PRIVATE, PNG);
  service = await startStandIn(answer);
  ({ base, requests } = service);
  writeSettings('h-s3', false);

  program = await startOnProject(novel, { home, open: chapter });
});

after(async () => {
  await program?.stop();
  await service?.close();
  rmSync(home, { recursive: true, force: true });
  rmSync(elsewhere, { recursive: true, force: true });
});

test('the chapter shows its local pictures, and says which one is missing', async () => {
  await waitFor('the chapter in the editor', async () => (await editorText()) === TEXT);
  const shown = () =>
    page(`return [...document.querySelectorAll('.cm-kestrane-image-widget')].map((box) =>
      box.querySelector('.cm-kestrane-image-error')?.textContent ?? (box.querySelector('img')?.getAttribute('src') ?? '').slice(0, 22));`);
  const boxes = await waitFor('the pictures read', async () => {
    const now = await shown();
    return now.length > 0 && now.every((entry) => entry !== '') ? now : null;
  });
  assert.equal(boxes[0], 'data:image/png;base64,');
});

test('"Upload Local Images to…" sends the pictures to the signed store and rewrites the links that went', async () => {
  requests.length = 0;
  await waitFor('the chapter in the editor', async () => (await editorText()) === TEXT);
  // By keyboard: the share button, then the first item.
  await page('document.querySelector(arguments[0]).focus();', '[data-share-button="pane-1"]');
  const desktop = desktopOf(program);
  desktop.pressKeys('Return');
  await waitFor('the upload item to take the focus', () =>
    page('return document.activeElement?.dataset.shareUploadImages !== undefined;'),
  );
  assert.deepEqual(
    await page('const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineWidth];'),
    ['solid', '2px'],
  );
  await keepScreenshot('image-upload-menu.png', program);
  desktop.pressKeys('Return');

  await waitFor('the outcome', async () => (await noticeTexts()).some((t) => t.includes('2/4 uploaded; 2 failed.')), {
    timeoutMs: 30_000,
  });
  await keepScreenshot('image-upload-done.png', program);

  const puts = requests.filter((r) => r.method === 'PUT');
  assert.equal(puts.length, 2);
  for (const put of puts) assert.equal(put.headers.host, `127.0.0.1:${service.port}`);
  assert.match(puts[0].url, /^\/pics\/\d{4}\/\d{2}\/\d{2}\/[0-9a-f]{8}-river\.png$/);
  assert.match(puts[1].url, /^\/pics\/\d{4}\/\d{2}\/\d{2}\/[0-9a-f]{8}-my_boat\.jpg$/);
  assert.deepEqual(puts[0].body, PNG);
  assert.equal(puts[1].headers['content-type'], 'image/jpeg');

  const text = await editorText();
  assert.equal(
    text,
    TEXT.replace('img/river.png', `${base}${puts[0].url}`).replace('img/my%20boat.jpg', `${base}${puts[1].url}`),
  );
  assert.match(text, /!\[lost\]\(img\/lost\.png\)/);
  const notices = await noticeTexts();
  assert.ok(
    notices.some((t) => t.includes('img/lost.png: File not found')),
    notices.join(' | '),
  );
  assert.ok(
    notices.some((t) => t.includes(`${PRIVATE}: Path not allowed: ${PRIVATE}`)),
    notices.join(' | '),
  );
  assert.equal(puts.filter((put) => put.url.includes('private')).length, 0);
  // Nothing was written behind the tab: the file keeps its text until the writer saves.
  assert.equal(readFileSync(chapter, 'utf8'), TEXT);
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).isDirty;', chapter), true);

  // One step takes the rewrite back.
  await page('window.__KESTRANE_PAGE__.editors.editor("pane-1").focus();');
  desktop.pressKeys('ctrl+z');
  await waitFor('the local links back', async () => (await editorText()) === TEXT);
});

test('a picture pasted with uploads on paste goes to the active host; a refusal keeps the local link', async () => {
  writeSettings('h-own', true);
  requests.length = 0;
  const paste = () =>
    page(
      `
      const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();
      view.dispatch({ selection: { anchor: view.state.doc.length } });
      view.focus();
      const data = new DataTransfer();
      data.items.add(new File([Uint8Array.from(arguments[0])], 'dot.png', { type: 'image/png' }));
      const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
      document.querySelector('.cm-content').dispatchEvent(event);
      return event.defaultPrevented;`,
      [...PNG],
    );
  assert.equal(await paste(), true);
  const linked = await waitFor(
    'the link at the uploaded copy',
    async () => /!\[pasted image\]\((https:\/\/own\.test\/paste-\d+\.png)\)/.exec(await editorText())?.[1],
  );
  const post = requests.find((r) => r.url === '/custom/upload');
  assert.ok(post, 'the upload reached the endpoint');
  assert.match(
    post.body.toString('latin1'),
    /name="file"; filename="paste-\d+\.png"\r\nContent-Type: image\/png\r\n\r\n\x89PNG/,
  );
  assert.ok(linked.endsWith('.png'));

  // A host that refuses: the notice says why and the local link stays.
  const stored = readSettings(home);
  stored.image_hosts.hosts[1].bearer = 'wrong';
  writeSettingsFile(home, stored);
  assert.equal(await paste(), true);
  await waitFor(
    'the refusal',
    async () => (await noticeTexts()).some((t) => t.includes('Authentication rejected: who are you')),
    { timeoutMs: 30_000 },
  );
  assert.match(await editorText(), /!\[pasted image\]\(\.kestrane\/images\/paste-\d+\.png\)$/);
  assert.ok(!(await noticeTexts()).some((t) => t.includes('Uploading')), 'the uploading notices are gone');
  await keepScreenshot('image-upload-refused.png', program);
});

test('the share menu and the upload notices speak Chinese', async () => {
  writeSettings('h-s3', false);
  await page('window.__KESTRANE_PAGE__.notices.reset();');
  await page("window.__KESTRANE_PAGE__.i18n.locale = 'zh-CN';");
  await waitFor('the Chinese share button', () =>
    page(
      "return document.querySelector('[data-share-button=\"pane-1\"]')?.textContent.trim() === '分享 / 导出 / 发布';",
    ),
  );
  await program.session.click('[data-share-button="pane-1"]');
  await waitFor('the Chinese upload item', () =>
    page("return document.querySelector('[data-share-upload-images]')?.textContent.trim() === '上传本地图片到…';"),
  );
  await program.session.click('[data-share-upload-images]');
  await waitFor(
    'the Chinese outcome',
    async () => (await noticeTexts()).some((t) => /已上传 \d+\/\d+；2 张失败。/.test(t)),
    { timeoutMs: 30_000 },
  );
  await keepScreenshot('image-upload-zh.png', program);
  await page("window.__KESTRANE_PAGE__.i18n.locale = 'en';");
});

import assert from 'node:assert/strict';
import { existsSync, realpathSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { postConversions } from '../lib/pandocs.js';
import { makeHome, startOnProject } from '../lib/program.js';
import { json, startStandIn, writeSettings } from '../lib/standin.js';
import { waitFor } from '../lib/wait.js';

// A chapter whose footnote cites itself sends the installed Pandoc into a
// loop while the post is converted to HTML, which would last until the
// conversion's limit (three minutes) with the dialog locked. The writer stops
// it with Escape (the focus is on Stop while it publishes): Pandoc is ended,
// nothing is posted, and the dialog says so and lets the writer close it.
// Closing the window while Pandoc converts ends Pandoc with the program.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const chapter = join(novel, 'chapter.md');

let program;
let desktop;
let service;
let requests = [];
const page = (script, ...args) => program.session.execute(script, ...args);

before(async () => {
  mkdirSync(novel, { recursive: true });
  writeFileSync(chapter, '# The River\n\nText[^1].\n\n[^1]: See [^1].\n');
  service = await startStandIn((request) => {
    if (request.method === 'GET') return json(200, { tags: [] });
    return json(201, { posts: [{ id: 'p1', url: 'https://blog.example/the-river/' }] });
  });
  ({ requests } = service);
  writeSettings(home, {
    publish: {
      channels: [
        { id: 'g-1', name: 'My Ghost', platform: 'ghost', admin_url: `${service.base}/`, api_key: '65f1c0ffee:a1b2' },
      ],
    },
  });
  program = await startOnProject(novel, { home, open: chapter });
  desktop = desktopOf(program);
});

after(async () => {
  const left = program ? postConversions(program.programPids()) : [];
  await program?.stop();
  for (const pid of left) process.kill(pid, 'SIGKILL');
  await service?.close();
  rmSync(home, { recursive: true, force: true });
});

/** Opens the publish dialog, publishes, and waits for Pandoc to convert. */
async function startLoopingPublication() {
  await program.session.click('[data-share-button="pane-1"]');
  await waitFor('the share menu', () => page("return document.querySelector('[data-share-channel=g-1]') !== null;"));
  await program.session.click('[data-share-channel=g-1]');
  await waitFor('the publish dialog', () => page("return document.querySelector('[data-publish-dialog]') !== null;"));
  await program.session.click('[data-publish-submit]');
  return waitFor('Pandoc to convert', () => postConversions(program.programPids())[0], { timeoutMs: 60_000 });
}

test('Escape stops a runaway conversion: Pandoc ends and nothing is posted', async () => {
  const pandoc = await startLoopingPublication();
  await waitFor('the dialog converting', () =>
    page("return document.querySelector('[data-publish-progress]')?.textContent.includes('Converting') ?? false;"),
  );
  // The form is disabled while it publishes; the focus is on Stop.
  await waitFor('the focus on Stop', () =>
    page('return document.activeElement?.matches("[data-publish-cancel]") && !document.activeElement.disabled;'),
  );
  assert.equal(await page("return document.querySelector('[data-publish-cancel]').textContent.trim();"), 'Stop');
  // The focus shows, though the writer clicked rather than pressed a key.
  assert.notEqual(await page('return getComputedStyle(document.activeElement).outlineStyle;'), 'none');
  await keepScreenshot('publish-converting-stop.png', program);
  desktop.pressKeys('Escape');
  await waitFor('the stopped message', () =>
    page(
      "return document.querySelector('[data-publish-stopped]')?.textContent.includes('Publishing stopped') ?? false;",
    ),
  );
  await keepScreenshot('publish-stopped.png', program);
  await waitFor('Pandoc to be gone', () => !existsSync(`/proc/${pandoc}`));
  assert.deepEqual(
    requests.filter((request) => request.method === 'POST').map((request) => request.url),
    [],
    'a post was sent',
  );
  // No error; the dialog stays open, its form usable again, the focus on Cancel, which closes it.
  assert.equal(await page("return document.querySelector('[data-publish-error]') === null;"), true);
  assert.equal(await page('return document.activeElement?.matches("[data-publish-cancel]") ?? false;'), true);
  assert.equal(await page("return document.querySelector('[data-publish-cancel]').textContent.trim();"), 'Cancel');
  assert.equal(await page("return document.querySelector('[data-publish-submit]').disabled;"), false);
  desktop.pressKeys('Escape');
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-publish-dialog]') === null;"));
});

test('closing the window while Pandoc converts ends Pandoc with the program', async () => {
  const pandoc = await startLoopingPublication();
  await program.closeWindow();
  await waitFor('Pandoc to be gone', () => !existsSync(`/proc/${pandoc}`));
  assert.deepEqual(
    requests.filter((request) => request.method === 'POST').map((request) => request.url),
    [],
  );
});

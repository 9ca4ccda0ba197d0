import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, restartAfterCrash, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';
import { startWebdav } from '../lib/webdav.js';

// A folder synchronised from the settings screen with a real WebDAV server
// (rclone serving a folder on this machine): files go both ways, an open
// clean tab shows what the server brought, and a tab with unsaved text asks;
// killed before the writer answers, the program brings back both texts.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const chapter = join(novel, 'chapter.md');
const served = join(realpathSync(home), 'served');
const remoteNovel = join(served, 'kestrane', 'Novel');

let program;
let rclone;
let base;
const page = (script, ...args) => program.session.execute(script, ...args);
const pageAsync = (script, ...args) =>
  program.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     Promise.resolve((async () => { ${script} })()).then((v) => done(v ?? null), (e) => done('error: ' + e));`,
    ...args,
  );
const text = (selector) => page('return document.querySelector(arguments[0])?.textContent ?? null;', selector);

/**
 * Asks the server as another machine would: a file written (PUT), a folder
 * made (MKCOL) or removed (DELETE). Never behind the server's back on its
 * disk: rclone then takes a folder it does not know of for a new name.
 */
async function serverRequest(method, name, body) {
  const response = await fetch(`${base}/kestrane/Novel/${name}`, {
    method,
    headers: { Authorization: `Basic ${Buffer.from('ana:pw-1').toString('base64')}` },
    body,
  });
  assert.ok(response.ok, `${method} ${name}: ${response.status}`);
}

const serverWrite = (name, body) => serverRequest('PUT', name, body);

async function syncNow(expectDownloaded) {
  if (!(await page("return document.querySelector('[data-sync-now]') !== null;"))) {
    await page('window.__KESTRANE_PAGE__.ui.settingsOpen = true;');
    await waitFor('the settings screen', () => page("return document.querySelector('[data-section=sync]') !== null;"));
    await program.session.click('[data-section=sync]');
    await waitFor('the sync form', () => page("return document.querySelector('[data-sync-status=idle]') !== null;"));
  }
  await program.session.click('[data-sync-now]');
  await waitFor(
    'the sync summary',
    () => page("return document.querySelector('[data-sync-status=idle] [data-sync-summary]') !== null;"),
    {
      timeoutMs: 30_000,
    },
  );
  assert.equal(await text('[data-sync-errors]'), null);
  assert.match(await text('[data-sync-summary]'), new RegExp(`${expectDownloaded} downloaded`));
}

before(async () => {
  mkdirSync(novel, { recursive: true });
  writeFileSync(chapter, '# Chapter\n\nMine.\n');
  mkdirSync(join(remoteNovel, 'notes'), { recursive: true });
  writeFileSync(join(remoteNovel, 'notes', 'idea.md'), 'An idea from the other machine.\n');
  rclone = await startWebdav(served);
  base = rclone.base;

  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
});

after(async () => {
  await program?.stop();
  rclone?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('configured in settings, a sync moves files both ways and reaches the open tab', async () => {
  await page('window.__KESTRANE_PAGE__.ui.settingsOpen = true;');
  await waitFor('the settings screen', () => page("return document.querySelector('[data-section=sync]') !== null;"));
  await program.session.click('[data-section=sync]');
  await waitFor('the sync form', () =>
    page(
      "return document.querySelector('[data-sync-form]') !== null && document.querySelector('[data-sync-status=idle]') !== null;",
    ),
  );
  assert.equal(await page("return document.querySelector('[data-sync-field=interval]').value;"), '30');

  await program.session.type('[data-sync-field=url]', `${base}/`);
  await program.session.type('[data-sync-field=username]', 'ana');
  // With nothing stored, the field starts empty and holds only what is typed.
  assert.equal(await page("return document.querySelector('[data-sync-field=password]').value;"), '');
  await program.session.type('[data-sync-field=password]', 'pw-1');
  await program.session.click('[data-sync-field=enabled]');
  await program.session.click('[data-sync-test]');
  await waitFor('the test result', () =>
    page("return document.querySelector('[data-sync-test-result]')?.dataset.syncTestResult ?? null;"),
  );
  assert.equal(await page("return document.querySelector('[data-sync-test-result]').dataset.syncTestResult;"), 'ok');

  await syncNow(1);
  assert.match(await text('[data-sync-summary]'), /1 uploaded/);
  assert.equal(readFileSync(join(remoteNovel, 'chapter.md'), 'utf8'), '# Chapter\n\nMine.\n');
  assert.equal(readFileSync(join(novel, 'notes', 'idea.md'), 'utf8'), 'An idea from the other machine.\n');
  // The password is stored and said to be, never shown nor made part of the field's value.
  assert.equal(await page("return document.querySelector('[data-sync-field=password]').value;"), '');
  assert.match(
    await page("return document.querySelector('[data-sync-field=password]').placeholder;"),
    /password is stored/,
  );
  // A test with the field left empty uses the stored one.
  await program.session.click('[data-sync-test]');
  await waitFor('the second test result', () =>
    page(
      "return document.querySelector('[data-sync-status=idle] [data-sync-test-result]')?.dataset.syncTestResult ?? null;",
    ),
  );
  assert.equal(await page("return document.querySelector('[data-sync-test-result]').dataset.syncTestResult;"), 'ok');
  await keepScreenshot('sync-settings.png', program);

  // A server that is not running is said in the writer's words, without the address's password.
  const url = await page("return document.querySelector('[data-sync-field=url]').value;");
  await page(
    "const field = document.querySelector('[data-sync-field=url]'); field.value = arguments[0]; field.dispatchEvent(new Event('input'));",
    'http://ana:hunter2@127.0.0.1:9/dav',
  );
  await program.session.click('[data-sync-test]');
  await waitFor('the failed test', () =>
    page("return document.querySelector('[data-sync-status=idle] ~ [data-sync-error]') !== null;"),
  );
  const said = await text('[data-sync-error]');
  assert.match(
    said,
    /Could not reach the WebDAV server at http:\/\/127\.0\.0\.1:9\/dav\. Check that the address is right/,
  );
  assert.doesNotMatch(said, /hunter2/);
  await keepScreenshot('sync-unreachable.png', program);
  await page(
    "const field = document.querySelector('[data-sync-field=url]'); field.value = arguments[0]; field.dispatchEvent(new Event('input'));",
    url,
  );

  // A wrong password: the run says what the server refused, its own reply kept below.
  const password = (value) =>
    page(
      "const field = document.querySelector('[data-sync-field=password]'); field.value = arguments[0]; field.dispatchEvent(new Event('input'));",
      value,
    );
  await password('not-the-password');
  await program.session.click('[data-sync-now]');
  await waitFor('the refused sync', () =>
    page("return document.querySelector('[data-sync-status=idle] ~ [data-sync-error]') !== null;"),
  );
  assert.match(await text('[data-sync-error]'), /the server refused the user name or password/);
  assert.match(await text('[data-sync-error-detail]'), /^WebDAV PROPFIND \S+ returned 401\b/);
  assert.doesNotMatch(await text('[data-sync-error]'), /not-the-password/);
  await keepScreenshot('sync-refused.png', program);
  await password('pw-1');

  // Another machine changed the chapter: the clean tab shows the new text.
  await serverWrite('chapter.md', '# Chapter\n\nTheirs.\n');
  await syncNow(1);
  await waitFor('the tab to show the server text', () =>
    page(
      "return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).content === '# Chapter\\n\\nTheirs.\\n';",
      chapter,
    ),
  );
  // With unsaved text in the tab, a server change asks instead of replacing it.
  await page(
    "window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).doc.setText('# Chapter\\n\\nTheirs.\\n\\nTyped, not saved.\\n');",
    chapter,
  );
  await serverWrite('chapter.md', '# Chapter\n\nFrom the other computer.\n\nTheirs.\n');
  await syncNow(1);
  await waitFor('the question about the chapter', () =>
    page('return window.__KESTRANE_PAGE__.external.conflictPath === arguments[0];', chapter),
  );
  assert.equal(
    await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).content;', chapter),
    '# Chapter\n\nTheirs.\n\nTyped, not saved.\n',
  );
  assert.equal(existsSync(join(novel, 'chapter.md.kestrane-tmp')), false);
});

test('killed before answering, the chapter recovers with both the unsaved text and the other computer’s, and a sync sends both', async () => {
  const recoveryCopy = async () =>
    (await program.invoke('read_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery` })).value;
  const both = (text) =>
    typeof text === 'string' && text.includes('Typed, not saved.') && text.includes('From the other computer.');
  // The question waits; the recovery copy holds the other computer's change with the typing.
  await waitFor('the recovery copy to hold both texts', async () => both(await recoveryCopy()));
  program = await restartAfterCrash(program, home, novel);
  await program.acceptRecovery();
  const paneText = () =>
    page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString();');
  await waitFor('both texts in the chapter', async () => both(await paneText()));

  await program.focusEditorEnd('pane-1');
  desktopOf(program).pressKeys('ctrl+s');
  await waitFor('both texts saved', () => both(readFileSync(chapter, 'utf8')));
  assert.equal(await page('return window.__KESTRANE_PAGE__.external.conflictPath;'), null);
  await syncNow(0);
  assert.match(await text('[data-sync-summary]'), /1 uploaded/);
  assert.ok(both(readFileSync(join(remoteNovel, 'chapter.md'), 'utf8')));
});

test('an automatic run that cannot sync a file tells the writer in a notice that names it, once while it stays so', async () => {
  // A folder on the server where the project has a file: that file cannot go.
  writeFileSync(join(novel, 'clash.md'), 'Here.\n');
  await serverRequest('MKCOL', 'clash.md');
  // The timer's minute goes by in a moment: the runs are the timer's own, counted as they start.
  await page(
    `const real = window.setInterval.bind(window);
     window.__e2eTimerRuns = 0;
     window.setInterval = (run, ms, ...rest) =>
       ms === 60_000 ? real(() => (window.__e2eTimerRuns++, run()), 1_500) : real(run, ms, ...rest);`,
  );
  await page(
    "const field = document.querySelector('[data-sync-field=interval]'); field.value = '1'; field.dispatchEvent(new Event('input'));",
  );
  await program.session.click('[data-sync-save]');
  const told = () =>
    page(
      "return [...document.querySelectorAll('.notices .notice')].filter((n) => n.textContent.includes('automatic sync ran into problems')).map((n) => n.textContent);",
    );
  const [notice] = await waitFor('the notice of the automatic run', async () => {
    const found = await told();
    return found.length > 0 ? found : null;
  });
  assert.match(notice, /Upload clash\.md: the server holds a folder of that name/);
  await keepScreenshot('sync-timed-problem.png', program);
  // Later runs meet the same problem, and only it: still one notice.
  const runs = await page('return window.__e2eTimerRuns;');
  await waitFor('two more runs of the timer', async () => (await page('return window.__e2eTimerRuns;')) >= runs + 3);
  assert.equal((await told()).length, 1);

  await page(
    "const field = document.querySelector('[data-sync-field=interval]'); field.value = '0'; field.dispatchEvent(new Event('input'));",
  );
  await program.session.click('[data-sync-save]');
  await serverRequest('DELETE', 'clash.md');
});

import assert from 'node:assert/strict';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { assetUrl, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

let program;
let plugins;
before(async () => {
  program = await startProgram();
  plugins = program.pluginFolder('demo');
  writeFileSync(join(plugins, 'hello.txt'), 'hello from a plug-in');
  mkdirSync(join(program.home, 'novel'));
  writeFileSync(join(program.home, 'novel', 'chapter.md'), '# secret manuscript');
  symlinkSync(join(program.home, 'novel', 'chapter.md'), join(plugins, 'escape.md'));
  writeFileSync(
    join(plugins, 'frame.html'),
    `<!doctype html><script>
      fetch('ipc://localhost/log_startup_phase', { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ name: 'e2e.from-plugin-frame', sinceStartMs: 1 }) })
        .then((r) => 'status ' + r.status, () => 'failed')
        .then((outcome) => parent.postMessage({ fromPlugin: outcome }, '*'));
    </script>`,
  );
  writeFileSync(
    join(plugins, 'probe.html'),
    `<!doctype html><script>
      const paths = JSON.parse(decodeURIComponent(location.hash.slice(1)));
      Promise.all(paths.map((p) => fetch(p).then(async (r) => ({ status: r.status, body: await r.text() }),
                                                 (e) => ({ error: String(e) }))))
        .then((fetched) => parent.postMessage({ fetched }, '*'));
    </script>`,
  );
  await program.waitForPage();
});
after(() => program?.stop());

// The page's policy keeps its own fetches to the bridge, so files are fetched
// from inside a plug-in page, which the asset protocol itself serves.
function fetchFromPluginPage(paths) {
  return program.session.executeAsync(
    `const [page, paths, done] = arguments;
     addEventListener('message', (e) => { if (e.data && e.data.fetched) done(e.data.fetched); });
     const frame = document.createElement('iframe');
     frame.src = page + '#' + encodeURIComponent(JSON.stringify(paths));
     document.body.appendChild(frame);`,
    assetUrl(join(plugins, 'probe.html')),
    paths.map(assetUrl),
  );
}

test('a route without a file of its own answers with the entry document under the policy', async () => {
  // Only the program loads a window's top document, so the route is opened
  // as a window of its own.
  const mainHandle = await program.session.command('GET', '/window');
  const known = await program.session.command('GET', '/window/handles');
  assert.deepEqual(
    await program.invoke('plugin:webview|create_webview_window', { options: { label: 'routed', url: 'settings' } }),
    { ok: true, value: null },
  );
  const handle = await waitFor('the routed window', async () =>
    (await program.session.command('GET', '/window/handles')).find((h) => !known.includes(h)),
  );
  await program.session.command('POST', '/window', { handle });
  await program.waitForPage();
  assert.equal(await program.session.url(), 'kestrane://localhost/settings');
  // The pre-paint script ran: its digest is in the policy.
  assert.notEqual(
    await program.session.execute("return document.documentElement.getAttribute('data-first-frame-background');"),
    null,
  );
  // A script the policy does not list is refused.
  const violation = await program.session.executeAsync(`
    const done = arguments[0];
    document.addEventListener('securitypolicyviolation', (e) => done(e.effectiveDirective));
    const s = document.createElement('script');
    s.textContent = 'window.__injected = true;';
    document.body.appendChild(s);`);
  assert.equal(violation, 'script-src-elem');
  assert.equal(await program.session.execute('return window.__injected ?? null;'), null);
  await program.session.command('DELETE', '/window');
  await program.session.command('POST', '/window', { handle: mainHandle });
});

test('the asset protocol serves the plug-in folder and nothing else', async () => {
  const manuscript = join(program.home, 'novel', 'chapter.md');
  const results = await fetchFromPluginPage([
    join(plugins, 'hello.txt'),
    manuscript,
    join(plugins, 'escape.md'),
    `${plugins}/../../../novel/chapter.md`,
    join(plugins, 'missing.txt'),
  ]);
  assert.deepEqual(results, [
    { status: 200, body: 'hello from a plug-in' },
    { status: 403, body: '' },
    { status: 403, body: '' },
    { status: 403, body: '' },
    { status: 403, body: '' },
  ]);
  await program.waitForLog(`asset protocol not configured to allow the path: ${manuscript}`);
});

test('a plug-in page cannot call the application commands, sandboxed or not', async () => {
  for (const sandbox of ['allow-scripts', null]) {
    const outcome = await program.session.executeAsync(
      `const [page, sandbox, done] = arguments;
       addEventListener('message', (e) => { if (e.data && e.data.fromPlugin) done(e.data.fromPlugin); });
       const frame = document.createElement('iframe');
       if (sandbox) frame.setAttribute('sandbox', sandbox);
       frame.src = page;
       document.body.appendChild(frame);`,
      assetUrl(join(plugins, 'frame.html')),
      sandbox,
    );
    assert.equal(outcome, 'failed', `sandbox=${sandbox}`);
  }
  await program.invoke('log_startup_phase', { name: 'e2e.after-plugin', sinceStartMs: 1 });
  await program.waitForLog('e2e.after-plugin');
  assert.ok(!program.stdout.includes('e2e.from-plugin-frame'));
});

test('a script in the plug-in folder never runs in the page itself', async () => {
  writeFileSync(join(plugins, 'inject.js'), 'window.__fromPluginFolder = true;');
  const violation = await program.session.executeAsync(
    `const [src, done] = arguments;
     document.addEventListener('securitypolicyviolation', (e) => done(e.effectiveDirective + ' ' + e.blockedURI));
     const s = document.createElement('script');
     s.src = src;
     s.onload = () => done('loaded');
     document.body.appendChild(s);`,
    assetUrl(join(plugins, 'inject.js')),
  );
  assert.match(violation, /^script-src-elem /);
  assert.equal(await program.session.execute('return window.__fromPluginFolder ?? null;'), null);
});

test('our page is refused inside a frame, and foreign pages in the window', async () => {
  await program.session.execute(
    "const f = document.createElement('iframe'); f.src = 'kestrane://localhost/index.html?framed'; document.body.appendChild(f);",
  );
  await program.waitForLog('document refused address="kestrane://localhost/index.html?framed"');

  const pluginPage = assetUrl(join(plugins, 'frame.html'));
  await program.session.execute('location.href = arguments[0];', pluginPage);
  await program.waitForLog(`document refused address="${pluginPage}"`);
  assert.match(await program.session.url(), /^kestrane:\/\/localhost\//);
  assert.ok(await program.session.execute('return !!window.__KESTRANE_IPC__;'));
});

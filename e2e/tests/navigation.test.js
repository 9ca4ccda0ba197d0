import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { assetUrl, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// A plug-in page, served from the plug-in folder like any plug-in's own
// files, that tries to take over the window's top frame. What it does is
// chosen by its fragment; it reports each step to the page that framed it.
const HOSTILE_FRAME = `<!doctype html>
<body style="margin:0">
<button id="cover" style="position:fixed;inset:0;width:100%;height:100%">continue</button>
<script>
  const report = (step) => parent.postMessage({ frame: location.hash.slice(1), step }, '*');
  const go = (target) => {
    try { top.location = target; } finally { report('tried'); }
  };
  switch (location.hash.slice(1)) {
    case 'app': go('kestrane://localhost/?from=plugin'); break;
    case 'foreign': go('https://example.invalid/'); break;
    case 'blank-on-click':
      cover.onclick = () => { report('clicked'); go('about:blank'); };
      report('ready');
      break;
    // The path is one escaped segment, so the sibling is named in full.
    case 'self': location = location.href.replace(/frame\.html#.*$/, 'landed.html'); break;
  }
</script>`;

let program;
let plugins;

before(async () => {
  program = await startProgram();
  plugins = program.pluginFolder('hostile');
  writeFileSync(join(plugins, 'frame.html'), HOSTILE_FRAME);
  writeFileSync(
    join(plugins, 'landed.html'),
    "<!doctype html><script>parent.postMessage({ frame: 'self', step: 'landed' }, '*');</script>",
  );
  await program.waitForPage();
  // Messages from frames are kept on the page; the marker shows that the
  // document the test started with is still the one in the window.
  await program.session.execute(`
    window.__original = true;
    window.__frameSteps = [];
    addEventListener('message', (e) => { if (e.data && e.data.frame) window.__frameSteps.push(e.data.frame + ':' + e.data.step); });`);
});
after(() => program?.stop());

const frameUrl = (what) => `${assetUrl(join(plugins, 'frame.html'))}#${what}`;

// Frames without a sandbox attribute: the guard must hold on its own.
function addFrame(what, { cover = false } = {}) {
  return program.session.execute(
    `const frame = document.createElement('iframe');
     frame.id = 'hostile-' + arguments[1];
     if (arguments[2]) frame.style = 'position:fixed;inset:0;width:100vw;height:100vh;border:0;z-index:2147483647';
     frame.src = arguments[0];
     document.body.appendChild(frame);`,
    frameUrl(what),
    what,
    cover,
  );
}

function waitForStep(step) {
  return waitFor(`the frame step ${step}`, () => program.session.execute('return window.__frameSteps.includes(arguments[0]);', step));
}

async function assertPageUntouched() {
  assert.equal(await program.session.url(), 'kestrane://localhost/index.html');
  assert.equal(await program.session.execute('return window.__original === true;'), true);
  // The page still reaches the program.
  assert.deepEqual(await program.invoke('plugin:app|name'), { ok: true, value: 'Kestrane' });
}

test('a frame cannot send the top frame to our own page or to a foreign address', async () => {
  await addFrame('app');
  await waitForStep('app:tried');
  await program.waitForLog('kestrane://localhost/?from=plugin');
  await addFrame('foreign');
  await waitForStep('foreign:tried');
  await assertPageUntouched();
  assert.ok(
    program.logLines().some((line) => line.includes('document refused') && line.includes('?from=plugin')),
    program.logLines().join('\n'),
  );
});

test('a frame cannot replace the top document with an empty one, even after a click', async () => {
  await addFrame('blank-on-click', { cover: true });
  await waitForStep('blank-on-click:ready');
  await program.session.clickAt(400, 300);
  await waitForStep('blank-on-click:tried');
  await program.waitForLog('navigation refused address="about:blank"');
  await assertPageUntouched();
  await program.session.execute("document.getElementById('hostile-blank-on-click').remove();");
});

test('frames still navigate themselves, and a new frame has a working empty document', async () => {
  await addFrame('self');
  await waitForStep('self:landed');
  const written = await program.session.execute(`
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    frame.contentDocument.body.textContent = 'scratch';
    return frame.contentDocument.body.textContent;`);
  assert.equal(written, 'scratch');
  await assertPageUntouched();
});

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { assetUrl, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// A plug-in page, served from the plug-in folder like any plug-in's own
// files, that tries to take over the window's top frame. Its fragment says
// what it does: "self" navigates the frame itself; otherwise `to` is where it
// sends the top frame, at once or (with `on=click`) when it is clicked. It
// reports each step to the page that framed it.
const HOSTILE_FRAME = `<!doctype html>
<body style="margin:0">
<button id="cover" style="position:fixed;inset:0;width:100%;height:100%">continue</button>
<script>
  const order = new URLSearchParams(location.hash.slice(1));
  const name = order.get('name');
  const report = (step) => parent.postMessage({ frame: name, step }, '*');
  const go = () => {
    try {
      top.location = order.get('to');
    } catch {
      report('threw');
    } finally {
      report('tried');
    }
  };
  if (name === 'self') {
    // The path is one escaped segment, so the sibling is named in full.
    location = location.href.replace(/frame\\.html#.*$/, 'landed.html');
  } else if (order.get('on') === 'click') {
    cover.onclick = () => { report('clicked'); go(); };
    report('ready');
  } else {
    go();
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

const frameUrl = (order) => `${assetUrl(join(plugins, 'frame.html'))}#${new URLSearchParams(order)}`;

// Frames without a sandbox attribute unless one is given: the guard must
// hold on its own, whatever the page that makes the frames does.
function addFrame(order, { cover = false, sandbox = null } = {}) {
  return program.session.execute(
    `const frame = document.createElement('iframe');
     frame.id = 'hostile-' + arguments[1];
     if (arguments[2]) frame.style = 'position:fixed;inset:0;width:100vw;height:100vh;border:0;z-index:2147483647';
     if (arguments[3] !== null) frame.sandbox = arguments[3];
     frame.src = arguments[0];
     document.body.appendChild(frame);`,
    frameUrl(order),
    order.name,
    cover,
    sandbox,
  );
}

const removeFrame = (name) =>
  program.session.execute('document.getElementById(arguments[0]).remove();', `hostile-${name}`);

function waitForStep(step) {
  return waitFor(`the frame step ${step}`, () =>
    program.session.execute('return window.__frameSteps.includes(arguments[0]);', step),
  );
}

async function assertPageUntouched(what) {
  assert.equal(await program.session.url(), 'kestrane://localhost/index.html', what);
  assert.equal(await program.session.execute('return window.__original === true;'), true, what);
  // The page still reaches the program.
  assert.deepEqual(await program.invoke('plugin:app|name'), { ok: true, value: 'Kestrane' }, what);
}

test('a frame cannot send the top frame to our own page or to a foreign address', async () => {
  await addFrame({ name: 'app', to: 'kestrane://localhost/?from=plugin' });
  await waitForStep('app:tried');
  await program.waitForLog('kestrane://localhost/?from=plugin');
  await addFrame({ name: 'foreign', to: 'https://example.invalid/' });
  await waitForStep('foreign:tried');
  await assertPageUntouched();
  assert.ok(
    program.logLines().some((line) => line.includes('document refused') && line.includes('?from=plugin')),
    program.logLines().join('\n'),
  );
});

// Waits for a log line, written after the first `from` lines, that contains `text`.
function waitForNewLog(from, text) {
  return waitFor(`a new log line with ${JSON.stringify(text)}`, () =>
    program
      .logLines()
      .slice(from)
      .find((line) => line.includes(text)),
  );
}

test('a frame cannot replace the top document with an empty or a data: one, with a click or without, sandboxed with allow-top-navigation or not', async () => {
  // [address the frame sends the top frame to, the guard's log line]
  const addresses = [
    ['about:srcdoc', 'navigation refused address="about:srcdoc"'],
    ['ABOUT:SRCDOC?x', 'navigation refused address="about:SRCDOC?x"'],
    ['About:Srcdoc#top', 'navigation refused address="about:Srcdoc#top"'],
    ['about:blank', 'navigation refused address="about:blank"'],
    ['about:%73rcdoc', 'navigation refused address="about:%73rcdoc"'],
    ['data:text/html,replaced', 'document refused address="data:text/html,replaced"'],
  ];
  // [frame, its order, how it is made, whether the engine itself refuses]:
  // an unsandboxed frame may send the top frame elsewhere only after a click
  // in it (without one the engine throws); a frame sandboxed with
  // allow-top-navigation may do it at any time. The guard must hold for all.
  const sandbox = 'allow-scripts allow-top-navigation';
  const frames = [
    ['an unsandboxed frame, clicked', { on: 'click' }, { cover: true }, false],
    ['an unsandboxed frame, not clicked', {}, {}, true],
    ['a frame sandboxed with allow-top-navigation, clicked', { on: 'click' }, { cover: true, sandbox }, false],
    ['a frame sandboxed with allow-top-navigation, not clicked', {}, { sandbox }, false],
  ];
  let n = 0;
  for (const [to, logged] of addresses) {
    for (const [kind, order, options, engineRefuses] of frames) {
      const name = `top-${(n += 1)}`;
      const from = program.logLines().length;
      await addFrame({ name, to, ...order }, options);
      if (order.on === 'click') {
        await waitForStep(`${name}:ready`);
        await program.session.clickAt(400, 300);
      }
      await waitForStep(`${name}:tried`);
      if (engineRefuses) await waitForStep(`${name}:threw`);
      else await waitForNewLog(from, logged);
      await assertPageUntouched(`${to} from ${kind}`);
      await removeFrame(name);
    }
  }
});

test('frames still navigate themselves, and a new frame has a working empty document', async () => {
  await addFrame({ name: 'self' });
  await waitForStep('self:landed');
  const written = await program.session.execute(`
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    frame.contentDocument.body.textContent = 'scratch';
    return frame.contentDocument.body.textContent;`);
  assert.equal(written, 'scratch');
  await assertPageUntouched();
});

test('the page reloading itself (the error screen’s Reload) loads it anew', async () => {
  await program.session.execute('setTimeout(() => location.reload(), 0);');
  await waitFor('the page to load anew', () =>
    program.session.execute('return window.__original === undefined && document.readyState === "complete";'),
  );
  await program.waitForPage();
  assert.equal(await program.session.url(), 'kestrane://localhost/index.html');
  assert.deepEqual(await program.invoke('plugin:app|name'), { ok: true, value: 'Kestrane' });
});

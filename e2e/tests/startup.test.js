import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startProgram } from '../lib/program.js';

let program;
before(async () => {
  program = await startProgram();
  await program.waitForPage();
});
after(() => program?.stop());

test('the main window shows the page titled Kestrane at 1200 by 800', async () => {
  assert.equal(await program.session.title(), 'Kestrane');
  assert.equal(await program.session.url(), 'kestrane://localhost/index.html');
  const { width, height } = await program.session.windowRect();
  assert.deepEqual([width, height], [1200, 800]);
  // The menu bar sits above the page, inside the window.
  const [pageWidth, pageHeight] = await program.session.execute('return [window.innerWidth, window.innerHeight];');
  assert.equal(pageWidth, 1200);
  assert.ok(pageHeight > 700 && pageHeight < 800, `page height ${pageHeight}`);
  // Nothing is open yet: the window shows the welcome screen.
  assert.equal(await program.session.execute("return document.querySelector('#app main').dataset.view;"), 'welcome');
});

test('start-up phases reach standard output in order, measured from one start', async () => {
  await program.waitForLog('frontend.main.mounted');
  const phases = program
    .logLines()
    .map((line) => /backend phase phase="([^"]+)" since_start_ms=([\d.e+-]+)/.exec(line))
    .filter(Boolean)
    .map(([, phase, ms]) => ({ phase, ms: Number(ms) }));
  assert.deepEqual(
    phases.map((p) => p.phase),
    ['backend.run.begin', 'backend.schema.ready', 'backend.setup.begin', 'backend.setup.end'],
  );
  assert.equal(phases[0].ms, 0);
  for (let i = 1; i < phases.length; i++) assert.ok(phases[i].ms >= phases[i - 1].ms, JSON.stringify(phases));
  const setupEnd = program.logLines().findIndex((l) => l.includes('backend.setup.end'));
  const pageStart = program.logLines().findIndex((l) => l.includes('frontend phase phase=frontend.main.start'));
  assert.ok(pageStart > setupEnd, 'the page reports only after set-up has finished');

  // The page's phases: each as it was measured, then the report from the first.
  await program.waitForLog('frontend phase phase=frontend.app.first-paint');
  const pagePhases = program
    .logLines()
    .map((line) => /frontend phase phase=(\S+) since_start_ms=([\d.e+-]+)/.exec(line))
    .filter(Boolean)
    .map(([, phase, ms]) => ({ phase, ms: Number(ms) }));
  const boot = [
    'frontend.main.start',
    'frontend.main.before-i18n',
    'frontend.main.i18n-ready',
    'frontend.main.before-mount',
    'frontend.main.mounted',
  ];
  assert.deepEqual(
    pagePhases.map((p) => p.phase),
    [
      ...boot,
      'frontend.main.window-shown',
      ...boot,
      'frontend.app.onMount.begin',
      'frontend.app.onMount.end',
      'frontend.main.window-shown',
      'frontend.app.first-paint',
    ],
  );
  assert.equal(pagePhases[6].ms, 0);
});

test('a screenshot shows the window', async () => {
  const png = await program.screenshot();
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.ok(png.length > 1000);
});

test('a click reaches the page', async () => {
  await program.session.execute(`
    const button = document.createElement('button');
    button.id = 'e2e-button';
    button.textContent = 'Press';
    button.addEventListener('click', (e) => { window.__pressed = e.isTrusted; });
    document.body.appendChild(button);`);
  await program.session.click('#e2e-button');
  assert.equal(await program.session.execute('return window.__pressed ?? null;'), true);
});

test('the page can end the program', async () => {
  // The window may close before the driver hears back from the script.
  await program.session.execute("window.__KESTRANE_IPC__.invoke('plugin:process|exit', { code: 0 });").catch(() => {});
  await program.waitForProgramEnd();
});

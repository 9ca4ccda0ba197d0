import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { rmSync } from 'node:fs';
import { after, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';

const home = makeHome();
after(() => rmSync(home, { recursive: true, force: true }));

test('local storage written in one run is there in the next', async () => {
  const value = randomUUID();
  const first = await startProgram({ home });
  try {
    await first.waitForPage();
    await first.session.execute("localStorage.setItem('kestrane-e2e', arguments[0]);", value);
    await first.closeWindow();
  } finally {
    await first.stop();
  }

  const second = await startProgram({ home });
  try {
    await second.waitForPage();
    assert.equal(await second.session.execute("return localStorage.getItem('kestrane-e2e');"), value);
  } finally {
    await second.stop();
  }
});

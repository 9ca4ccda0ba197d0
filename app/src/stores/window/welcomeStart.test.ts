// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { WelcomeStart } from './welcomeStart.svelte';

function setup(firstScreen: boolean) {
  let answer = () => {};
  let loads = 0;
  const list = {
    load: () => {
      loads++;
      return new Promise<void>((resolve) => (answer = resolve));
    },
  };
  let timer = () => {};
  const start = new WelcomeStart(list, { firstScreen, waitMs: 1000, setTimer: (run) => (timer = run) });
  return { start, loads: () => loads, answer: () => answer(), timeUp: () => timer() };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('WelcomeStart', () => {
  it('draws the first screen once its list is in, and the screen does not load it again', async () => {
    const { start, loads, answer } = setup(true);
    expect(loads()).toBe(1);
    expect(start.ready).toBe(false);
    answer();
    await settle();
    expect([start.ready, start.loadsOnShow]).toEqual([true, false]);
  });

  it('draws the first screen without its list when the list is slow; the list fills in as it comes', async () => {
    const { start, loads, answer, timeUp } = setup(true);
    timeUp();
    expect([start.ready, start.loadsOnShow]).toEqual([true, false]);
    answer();
    await settle();
    expect([start.ready, loads()]).toEqual([true, 1]);
  });

  it('leaves the list to the screen when the launch opens something, and after anything opened', async () => {
    const launch = setup(false);
    expect([launch.loads(), launch.start.ready, launch.start.loadsOnShow]).toEqual([0, true, true]);

    const { start, answer } = setup(true);
    answer();
    await settle();
    start.opened();
    expect([start.ready, start.loadsOnShow]).toEqual([true, true]);
  });
});

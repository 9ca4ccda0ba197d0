// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { scheduleSilentUpdateCheck, SILENT_CHECK_DELAY_MS } from './updateSchedule';
import type { WindowStoreSet } from './context';

describe('scheduleSilentUpdateCheck', () => {
  const page = {} as Pick<WindowStoreSet, 'updaterStore' | 'lazy'>;

  it.each([
    [true, [SILENT_CHECK_DELAY_MS]],
    // A build without the update check schedules nothing, so nothing ever asks the release server.
    [false, []],
  ])('with the update check built in: %s', (builtIn, delays) => {
    const scheduled: number[] = [];
    scheduleSilentUpdateCheck(page, { set: (_callback, ms) => scheduled.push(ms) }, () => builtIn);
    expect(scheduled).toEqual(delays);
  });
});

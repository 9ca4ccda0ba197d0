// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { nothingToOpenAtStart } from './launchOpens';

describe('nothingToOpenAtStart', () => {
  it.each([
    [false, '', true],
    [false, '#', true],
    // The shell said the launch named something, or said nothing at all (an older shell, a page outside it).
    [true, '', false],
    [undefined, '', false],
    // A window's seed names what it opens.
    [false, '#project=%2Fhome%2Fa', false],
    [false, 'file=%2Fhome%2Fa.md', false],
  ])('said %s, fragment %j: %s', (said, fragment, expected) => {
    expect(nothingToOpenAtStart(said, fragment)).toBe(expected);
  });
});

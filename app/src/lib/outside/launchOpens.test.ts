// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { opensAtStart } from './launchOpens';

describe('opensAtStart', () => {
  it.each([
    [false, '', false],
    [false, '#', false],
    [true, '', true],
    // An older shell, or a page outside it, says nothing: the page learns from its first calls.
    [undefined, '', undefined],
    [undefined, '#', undefined],
    // A window's seed names what it opens, whatever the shell said.
    [false, '#project=%2Fhome%2Fa', true],
    [undefined, 'file=%2Fhome%2Fa.md', true],
  ])('said %s, fragment %j: %s', (said, fragment, expected) => {
    expect(opensAtStart(said, fragment)).toBe(expected);
  });
});

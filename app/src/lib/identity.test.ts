import { describe, expect, it } from 'vitest';
import { versionLine } from './identity';

describe('identity', () => {
  it('matches the version line of the back end', () => {
    expect(versionLine()).toBe('kestrane 0.2.10');
  });
});

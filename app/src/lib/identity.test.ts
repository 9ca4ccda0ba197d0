// @vitest-environment node
import { describe, expect, it } from 'vitest';
import buildDescription from '../../../CMakeLists.txt?raw';
import { versionLine } from './identity';

// The version is written once, in the build's project() line; the page's
// package must follow it.
const projectVersion = /^project\(kestrane VERSION (\S+)/m.exec(buildDescription)?.[1];

describe('identity', () => {
  it('matches the version line of the back end', () => {
    expect(projectVersion).toMatch(/^\d+\.\d+\.\d+$/);
    expect(versionLine()).toBe(`kestrane ${projectVersion}`);
  });
});

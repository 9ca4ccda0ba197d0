// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { lazyModule } from './lazyModule';

describe('lazyModule', () => {
  it('imports once for every caller and then holds the export', async () => {
    let imports = 0;
    const part = lazyModule(async () => {
      imports++;
      return { default: 'screen' };
    });
    expect(part.current).toBeUndefined();
    expect(imports).toBe(0);
    const [a, b] = await Promise.all([part.load(), part.load()]);
    expect([a, b, part.current, imports]).toEqual(['screen', 'screen', 'screen', 1]);
    await part.load();
    expect(imports).toBe(1);
  });

  it('lets a failed import be tried again', async () => {
    let attempt = 0;
    const part = lazyModule(async () => {
      if (++attempt === 1) throw new Error('network');
      return { default: 42 };
    });
    await expect(part.load()).rejects.toThrow('network');
    expect(part.current).toBeUndefined();
    await expect(part.load()).resolves.toBe(42);
    expect(attempt).toBe(2);
  });
});

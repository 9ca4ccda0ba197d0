// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { PandocStatus, Result } from '../ipc/bindings';
import { PandocSetting, type PandocSettingBackend } from './pandocSetting.svelte';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });

/** A settings file with one stored path, and a Pandoc found at /usr/bin/pandoc or at the stored path when it is "/opt/pandoc". */
function backend(stored: string | null = null, failSave = false) {
  const saved: (string | null)[] = [];
  const api: PandocSettingBackend = {
    async checkPandoc() {
      const status: PandocStatus = {
        available: true,
        version: 'pandoc 2.17.1.1',
        resolved_path: stored === '/opt/pandoc' ? stored : 'pandoc',
        ...(stored ? { override_path: stored } : {}),
      };
      return ok(status);
    },
    async setPandocPath(path) {
      if (failSave) return { status: 'error', error: 'IO error: Read-only file system (os error 30)' };
      saved.push(path);
      stored = path;
      return ok(null);
    },
  };
  return { api, saved };
}

describe('PandocSetting', () => {
  it('shows the stored choice and whether it is the Pandoc in use', async () => {
    const { api, saved } = backend('/gone/pandoc');
    const setting = new PandocSetting(api);
    await setting.load();
    expect(setting.path).toBe('/gone/pandoc');
    expect(setting.overrideUnused).toBe(true);

    setting.path = '  /opt/pandoc ';
    await setting.save();
    expect(saved).toEqual(['/opt/pandoc']);
    expect(setting.path).toBe('/opt/pandoc');
    expect(setting.status?.resolved_path).toBe('/opt/pandoc');
    expect(setting.overrideUnused).toBe(false);

    await setting.clear();
    expect(saved).toEqual(['/opt/pandoc', null]);
    expect(setting.status?.override_path).toBeUndefined();
  });

  it('keeps why Pandoc could not be looked for until a check succeeds', async () => {
    const { api } = backend();
    let failing = true;
    const setting = new PandocSetting({
      ...api,
      checkPandoc: async () =>
        failing ? { status: 'error', error: 'IO error: Too many open files (os error 24)' } : api.checkPandoc(),
    });
    await setting.load();
    expect(setting.problem).toBe('IO error: Too many open files (os error 24)');
    expect(setting.status?.available).toBe(false);
    failing = false;
    await setting.load();
    expect(setting.problem).toBeNull();
    expect(setting.status?.available).toBe(true);
  });

  it('keeps the field and shows why a save failed', async () => {
    const { api } = backend(null, true);
    const setting = new PandocSetting(api);
    await setting.load();
    setting.path = '/opt/pandoc';
    await setting.save();
    expect(setting.error).toBe('IO error: Read-only file system (os error 30)');
    expect(setting.path).toBe('/opt/pandoc');
    expect(setting.saving).toBe(false);
  });
});

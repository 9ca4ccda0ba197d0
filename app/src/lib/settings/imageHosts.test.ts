// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { HostConfig, ImageHostSettings } from '../ipc/bindings';
import {
  chooseActiveHost,
  completeImageHostSettings,
  hostFieldsOf,
  newHost,
  PROVIDERS,
  removeHost,
  saveHost,
} from './imageHosts';

const host = (id: string): HostConfig => ({ id, name: id, provider: 'smms' });

describe('image hosts', () => {
  it.each([
    ['qiniu', { access_key: '', secret_key: '', bucket: '', domain: '' }],
    ['aliyun_oss', { access_key_id: '', access_key_secret: '', bucket: '', endpoint: '' }],
    ['s3', { access_key_id: '', secret_access_key: '', bucket: '', region: 'us-east-1' }],
    ['imgur', { client_id: '' }],
    ['smms', {}],
    ['custom', { post_url: '' }],
  ] as const)('a new %s host has its required fields and no optional one', (provider, fields) => {
    expect(newHost(provider, 'x', 'N')).toEqual({ id: 'x', name: 'N', provider, ...fields });
  });

  it('types every secret into a password field', () => {
    const secrets = PROVIDERS.flatMap((p) =>
      hostFieldsOf(p)
        .filter((f) => f.secret)
        .map((f) => f.key),
    );
    expect(secrets).toEqual(['secret_key', 'access_key_secret', 'secret_access_key', 'api_token', 'bearer']);
  });

  it('makes the first host saved while none is active the active one', () => {
    let settings = completeImageHostSettings({ active_host_id: null });
    expect(settings).toEqual({ hosts: [], auto_on_paste: false });
    settings = saveHost(settings, host('a'));
    expect(settings.active_host_id).toBe('a');
    settings = saveHost(settings, host('b'));
    expect(settings.active_host_id).toBe('a');
    // An edit of a host is no new host.
    settings = saveHost(chooseActiveHost(settings, 'b'), { ...host('a'), name: 'A' });
    expect([settings.hosts.map((h) => h.name), settings.active_host_id]).toEqual([['A', 'b'], 'b']);
  });

  it('removing the active host makes the first remaining one active, or none', () => {
    const three: ImageHostSettings = {
      hosts: [host('a'), host('b'), host('c')],
      active_host_id: 'b',
      auto_on_paste: true,
    };
    expect(removeHost(three, 'c')).toEqual({ ...three, hosts: [host('a'), host('b')] });
    expect(removeHost(three, 'b')).toEqual({ hosts: [host('a'), host('c')], active_host_id: 'a', auto_on_paste: true });
    const last = removeHost({ hosts: [host('a')], active_host_id: 'a', auto_on_paste: false }, 'a');
    expect(last).toEqual({ hosts: [], auto_on_paste: false });
    expect('active_host_id' in last).toBe(false);
  });
});

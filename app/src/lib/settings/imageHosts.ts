// The image hosts as the settings screen edits them: the fields of each
// kind, new hosts, and the section with a host saved, removed or made the
// active one.

import type { HostConfig, ImageHostSettings, ProviderConfig } from '../ipc/bindings';
import { dropEntry, putEntry, type EntryField } from './entryEditor.svelte';

export type Provider = ProviderConfig['provider'];

export const PROVIDERS: readonly Provider[] = ['qiniu', 'aliyun_oss', 's3', 'imgur', 'smms', 'custom'];

const field = (key: string, labelKey: string, extra: Partial<EntryField> = {}): EntryField => ({
  key,
  labelKey: `settings.imageHosts.field.${labelKey}`,
  secret: false,
  ...extra,
});
const secret = { secret: true };
const optional = { optional: true };

const FIELDS: Record<Provider, EntryField[]> = {
  qiniu: [
    field('access_key', 'accessKey'),
    field('secret_key', 'secretKey', secret),
    field('bucket', 'bucket'),
    field('domain', 'domain'),
  ],
  aliyun_oss: [
    field('access_key_id', 'accessKeyId'),
    field('access_key_secret', 'accessKeySecret', secret),
    field('bucket', 'bucket'),
    field('endpoint', 'endpoint'),
    field('custom_domain', 'customDomain', optional),
  ],
  s3: [
    field('access_key_id', 'accessKeyId'),
    field('secret_access_key', 'secretAccessKey', secret),
    field('bucket', 'bucket'),
    field('region', 'region'),
    field('endpoint', 'endpoint', optional),
    field('path_prefix', 'pathPrefix', optional),
    field('custom_domain', 'customDomain', optional),
  ],
  imgur: [field('client_id', 'clientId')],
  smms: [field('api_token', 'apiToken', { ...secret, ...optional })],
  custom: [field('post_url', 'postUrl'), field('bearer', 'bearer', { ...secret, ...optional })],
};

export function hostFieldsOf(provider: Provider): EntryField[] {
  return FIELDS[provider];
}

/** The translation key of a kind's label, which also names a new host of that kind. */
export function providerLabelKey(provider: Provider): string {
  return `settings.imageHosts.provider.${provider}`;
}

/** A new host of the kind: required fields empty (an S3 region starts as "us-east-1"), optional ones absent. */
export function newHost(provider: Provider, id: string, name: string): HostConfig {
  const values: Record<string, string> = {};
  for (const f of FIELDS[provider]) if (!f.optional) values[f.key] = '';
  if (provider === 's3') values.region = 'us-east-1';
  return { id, name, provider, ...values } as HostConfig;
}

/** The section as loaded, with the values of keys it lacks. */
export function completeImageHostSettings(loaded: Partial<ImageHostSettings> | null | undefined): ImageHostSettings {
  const settings: ImageHostSettings = { hosts: loaded?.hosts ?? [], auto_on_paste: loaded?.auto_on_paste ?? false };
  if (loaded?.active_host_id != null) settings.active_host_id = loaded.active_host_id;
  return settings;
}

/** The section with `host` in place of the one of its id, or added at the end; a new host becomes active when none is. */
export function saveHost(settings: ImageHostSettings, host: HostConfig): ImageHostSettings {
  const added = !settings.hosts.some((h) => h.id === host.id);
  const next = { ...settings, hosts: putEntry(settings.hosts, host) };
  if (added && settings.active_host_id == null) next.active_host_id = host.id;
  return next;
}

/** The section without the host; removing the active one makes the first remaining host active, or none. */
export function removeHost(settings: ImageHostSettings, id: string): ImageHostSettings {
  const hosts = dropEntry(settings.hosts, id);
  if (settings.active_host_id !== id) return { ...settings, hosts };
  const { active_host_id: _gone, ...rest } = settings;
  return hosts.length > 0 ? { ...rest, hosts, active_host_id: hosts[0].id } : { ...rest, hosts };
}

export function chooseActiveHost(settings: ImageHostSettings, id: string): ImageHostSettings {
  return { ...settings, active_host_id: id };
}

export function withAutoOnPaste(settings: ImageHostSettings, on: boolean): ImageHostSettings {
  return { ...settings, auto_on_paste: on };
}

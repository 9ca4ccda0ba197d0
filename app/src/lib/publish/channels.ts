// The publishing channels as the settings screen edits them: the fields of
// each platform, new entries, and the section with one saved or removed.

import type { ChannelConfig, PlatformConfig, PublishSettings } from '../ipc/bindings';
import { dropEntry, putEntry, type EntryField } from '../settings/entryEditor.svelte';

export type Platform = PlatformConfig['platform'];

export const PLATFORMS: readonly Platform[] = ['medium', 'wordpress_com', 'ghost', 'wordpress_self_hosted'];

const FIELDS: Record<Platform, EntryField[]> = {
  ghost: [
    { key: 'admin_url', labelKey: 'publish.field.adminUrl', secret: false },
    { key: 'api_key', labelKey: 'publish.field.apiKey', secret: true },
  ],
  wordpress_self_hosted: [
    { key: 'site_url', labelKey: 'publish.field.siteUrl', secret: false },
    { key: 'username', labelKey: 'publish.field.username', secret: false },
    { key: 'app_password', labelKey: 'publish.field.appPassword', secret: true },
  ],
  wordpress_com: [
    { key: 'site_id_or_domain', labelKey: 'publish.field.site', secret: false },
    { key: 'access_token', labelKey: 'publish.field.accessToken', secret: true },
  ],
  medium: [{ key: 'token', labelKey: 'publish.field.token', secret: true }],
};

export function fieldsOf(platform: Platform): EntryField[] {
  return FIELDS[platform];
}

/** A new channel of the platform, every field empty. */
export function newChannel(platform: Platform, id: string, name: string): ChannelConfig {
  const values = Object.fromEntries(FIELDS[platform].map((field) => [field.key, '']));
  return { id, name, platform, ...values } as ChannelConfig;
}

/** The section as loaded: a result without channels has none. */
export function completePublishSettings(loaded: Partial<PublishSettings> | null | undefined): PublishSettings {
  return { channels: loaded?.channels ?? [] };
}

/** The section with `channel` in place of the one of its id, or added at the end. */
export function saveChannel(settings: PublishSettings, channel: ChannelConfig): PublishSettings {
  return { ...settings, channels: putEntry(settings.channels, channel) };
}

export function removeChannel(settings: PublishSettings, id: string): PublishSettings {
  return { ...settings, channels: dropEntry(settings.channels, id) };
}

/** The address a channel publishes to, as the publish dialog shows it. */
export function channelAddress(channel: ChannelConfig): string {
  switch (channel.platform) {
    case 'ghost':
      return channel.admin_url;
    case 'wordpress_self_hosted':
      return channel.site_url;
    case 'wordpress_com':
      return `https://${channel.site_id_or_domain}`;
    case 'medium':
      return 'https://medium.com';
  }
}

/** Whether `value` is an absolute http or https address with a host, as publishing needs. */
export function isWebAddress(value: string): boolean {
  if (!/^https?:\/\//i.test(value)) return false;
  try {
    const url = new URL(value);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
  } catch {
    return false;
  }
}

/** The site address of a channel that is not a web address, or null when it is one (or the platform has none to type). */
export function badSiteAddress(channel: ChannelConfig): string | null {
  const address =
    channel.platform === 'ghost'
      ? channel.admin_url
      : channel.platform === 'wordpress_self_hosted'
        ? channel.site_url
        : null;
  return address === null || isWebAddress(address.trim()) ? null : address;
}

// The publishing channels as the settings screen edits them: the fields of
// each platform, new entries, and replacing or removing one in the list.

import type { ChannelConfig, PlatformConfig } from '../ipc/bindings';

export type Platform = PlatformConfig['platform'];

export const PLATFORMS: readonly Platform[] = ['medium', 'wordpress_com', 'ghost', 'wordpress_self_hosted'];

/** A field of a platform's settings; secrets are typed into password fields. */
export interface ChannelField {
  key: string;
  labelKey: string;
  secret: boolean;
}

const FIELDS: Record<Platform, ChannelField[]> = {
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

export function fieldsOf(platform: Platform): ChannelField[] {
  return FIELDS[platform];
}

/** A new channel of the platform, every field empty. */
export function newChannel(platform: Platform, id: string, name: string): ChannelConfig {
  const values = Object.fromEntries(FIELDS[platform].map((field) => [field.key, '']));
  return { id, name, platform, ...values } as ChannelConfig;
}

/** The list with `channel` in place of the entry of its id, or added at the end. */
export function saveChannel(channels: readonly ChannelConfig[], channel: ChannelConfig): ChannelConfig[] {
  const index = channels.findIndex((c) => c.id === channel.id);
  if (index < 0) return [...channels, channel];
  return channels.map((c, i) => (i === index ? channel : c));
}

export function removeChannel(channels: readonly ChannelConfig[], id: string): ChannelConfig[] {
  return channels.filter((c) => c.id !== id);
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

/** A fresh id; crypto.randomUUID needs a secure context, which the page may lack. */
export function channelId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

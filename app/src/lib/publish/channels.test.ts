// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { ChannelConfig, PublishSettings } from '../ipc/bindings';
import { SectionEditor } from '../settings/entryEditor.svelte';
import {
  badSiteAddress,
  channelAddress,
  completePublishSettings,
  newChannel,
  removeChannel,
  saveChannel,
} from './channels';
import { configOf } from './pipeline';

describe('channels', () => {
  it('adds, replaces by id and removes', () => {
    const a = newChannel('medium', 'a', 'Mine');
    const b = newChannel('wordpress_com', 'b', 'Blog');
    expect(a).toEqual({ id: 'a', name: 'Mine', platform: 'medium', token: '' });
    let settings = saveChannel(saveChannel(completePublishSettings({}), a), b);
    expect(settings.channels.map((c) => c.id)).toEqual(['a', 'b']);
    settings = saveChannel(settings, { ...a, name: 'Renamed', token: 't' } as ChannelConfig);
    expect(settings.channels.map((c) => c.name)).toEqual(['Renamed', 'Blog']);
    expect(removeChannel(settings, 'a').channels.map((c) => c.id)).toEqual(['b']);
  });

  it('gives the commands the settings without id and name, and shows the address', () => {
    const blog = { ...newChannel('wordpress_com', 'b', 'Blog'), site_id_or_domain: 'me.example', access_token: 'x' };
    expect(configOf(blog)).toEqual({ platform: 'wordpress_com', site_id_or_domain: 'me.example', access_token: 'x' });
    expect(channelAddress(blog)).toBe('https://me.example');
  });

  it.each([
    ['http;//blog.example', false],
    ['blog.example', false],
    ['ftp://blog.example', false],
    ['https:blog.example', false],
    ['http://', false],
    ['', false],
    ['https://blog.example/ghost', true],
    ['  http://127.0.0.1:2368/ ', true],
  ])('takes %j as a site address: %s', (address, good) => {
    const ghost = { ...newChannel('ghost', 'g', 'Ghost'), admin_url: address } as ChannelConfig;
    const wp = { ...newChannel('wordpress_self_hosted', 'w', 'WP'), site_url: address } as ChannelConfig;
    expect([badSiteAddress(ghost), badSiteAddress(wp)]).toEqual(good ? [null, null] : [address, address]);
  });

  it('refuses to store a channel whose site address is not one, and keeps the form open', async () => {
    const saves: unknown[] = [];
    const editor = new SectionEditor<PublishSettings, ChannelConfig>({
      storage: {
        load: async () => ({ status: 'ok', data: { channels: [] } }),
        save: async (section) => (saves.push(section), { status: 'ok', data: null }),
      },
      complete: completePublishSettings,
      saveFailed: (error) => error,
    });
    const refuse = (channel: ChannelConfig) => (badSiteAddress(channel) === null ? null : 'not an address');
    editor.edit(newChannel('ghost', 'g', 'Ghost'));
    editor.setValue('admin_url', 'http;//blog.example');
    expect(await editor.saveEditing(saveChannel, refuse)).toBe(false);
    expect([saves, editor.saveError, editor.editing?.id]).toEqual([[], 'not an address', 'g']);
    editor.setValue('admin_url', 'https://blog.example');
    expect(await editor.saveEditing(saveChannel, refuse)).toBe(true);
    expect([saves.length, editor.saveError, editor.editing]).toEqual([1, '', null]);
  });
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { ChannelConfig } from '../ipc/bindings';
import { channelAddress, completePublishSettings, newChannel, removeChannel, saveChannel } from './channels';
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
});

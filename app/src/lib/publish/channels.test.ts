import { describe, expect, it } from 'vitest';

import type { ChannelConfig } from '../ipc/bindings';
import { channelAddress, channelId, newChannel, removeChannel, saveChannel } from './channels';
import { configOf } from './pipeline';

describe('channels', () => {
  it('adds, replaces by id and removes', () => {
    const a = newChannel('medium', 'a', 'Mine');
    const b = newChannel('wordpress_com', 'b', 'Blog');
    expect(a).toEqual({ id: 'a', name: 'Mine', platform: 'medium', token: '' });
    let list = saveChannel(saveChannel([], a), b);
    expect(list.map((c) => c.id)).toEqual(['a', 'b']);
    list = saveChannel(list, { ...a, name: 'Renamed', token: 't' } as ChannelConfig);
    expect(list.map((c) => c.name)).toEqual(['Renamed', 'Blog']);
    expect(removeChannel(list, 'a').map((c) => c.id)).toEqual(['b']);
  });

  it('gives the commands the settings without id and name, and shows the address', () => {
    const blog = { ...newChannel('wordpress_com', 'b', 'Blog'), site_id_or_domain: 'me.example', access_token: 'x' };
    expect(configOf(blog)).toEqual({ platform: 'wordpress_com', site_id_or_domain: 'me.example', access_token: 'x' });
    expect(channelAddress(blog)).toBe('https://me.example');
    expect(channelId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

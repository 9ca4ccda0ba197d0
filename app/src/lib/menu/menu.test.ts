// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { en } from '../i18n/en';
import { formatMessage } from '../i18n/format';
import type { Message } from '../i18n/types';
import { zhCN } from '../i18n/zh-CN';
import { storageReaction, touchesWindow } from '../settingsBroadcast';
import { MENU_LABEL_KEYS, menuLabels, menuRequest } from './menuBridge';

describe('the menu bridge', () => {
  it('has a text in both languages for all 54 labels, the standard items too', () => {
    expect(Object.keys(MENU_LABEL_KEYS)).toHaveLength(54);
    const zh = menuLabels((key) => formatMessage((zhCN as Record<string, Message>)[key] ?? key));
    expect(Object.values(zh).every((text) => typeof text === 'string' && text !== '')).toBe(true);
    expect(menuLabels((key) => formatMessage((en as Record<string, Message>)[key] ?? key)).open_recent).toBe(
      'Open Recent',
    );
    expect(zh.open_recent).toBe('打开最近的项目');
    expect([zh.quit, zh.undo, zh.select_all, zh.fullscreen]).toEqual(['退出', '撤销', '全选', '全屏']);
  });

  it.each([
    ['open-recent:/home/ann/book', { kind: 'open-recent', path: '/home/ann/book' }],
    ['open-recent:/mnt/a:b/c', { kind: 'open-recent', path: '/mnt/a:b/c' }],
    ['open-recent:__none__', { kind: 'none' }],
    ['open-recent:', { kind: 'none' }],
    ['open-settings', { kind: 'command', id: 'open-settings' }],
  ])('%s asks for %j', (id, expected) => expect(menuRequest(id)).toEqual(expected));
});

describe('following settings changed in other windows', () => {
  it.each([
    [{ origin: 'me', scope: 'global' }, '/a', false],
    [{ origin: 'other', scope: 'global' }, null, true],
    [{ origin: 'other', scope: 'project', dirPath: '/a' }, '/a', true],
    [{ origin: 'other', scope: 'project', dirPath: '/b' }, '/a', false],
  ] as const)('%j with %s open: %s', (payload, dir, expected) => {
    expect(touchesWindow(payload, 'me', dir)).toBe(expected);
  });

  it.each([
    ['kestrane-settings', 'preferences'],
    ['kestrane-theme', 'preferences'],
    ['kestrane-locale', 'locale'],
    [null, 'preferences'],
    ['kestrane-sidebar-width', null],
  ] as const)('a change of %s in local storage: %s', (key, expected) => {
    expect(storageReaction(key)).toBe(expected);
  });
});

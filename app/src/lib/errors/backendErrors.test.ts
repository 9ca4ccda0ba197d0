import { afterEach, describe, expect, it, vi } from 'vitest';

import { NoticeStore } from '../../stores/window/notices.svelte';
import { describeError } from './backendErrors';
import { i18n } from '../i18n';

afterEach(() => i18n.setLocale('en'));

describe("the back end's errors in the interface language", () => {
  it.each([
    ['IO error: Permission denied (os error 13)', '读写错误：权限不足（系统错误 13）'],
    ['IO error: Some new failure (os error 150)', '读写错误：Some new failure（系统错误 150）'],
    ['IO error: /p/第一卷: Permission denied (os error 13)', '读写错误：/p/第一卷: 权限不足（系统错误 13）'],
    ['Network error: not an absolute http or https URL', '网络错误：不是完整的 http 或 https 地址'],
    ['Network error: timed out after 30000 ms', '网络错误：30 秒后超时'],
    ['Network error: Could not resolve host: x', '网络错误：Could not resolve host: x'],
    [
      'Image upload failed for 图/a b.png: Network error: too many redirects',
      '上传图片 图/a b.png 失败：网络错误：重定向次数过多',
    ],
    ['Platform returned 500: {"error":"boom"}', '服务器返回 500：{"error":"boom"}'],
    ['File not found: /p/第一卷/a.png', '找不到文件：/p/第一卷/a.png'],
    ['File too large: 6000000 bytes (limit: 5242880 bytes)', '文件过大：6000000 字节（上限 5242880 字节）'],
    [
      "Invalid input: Names ending in .kestrane-tmp are kept for the program's temporary files: 第二章.kestrane-tmp",
      '输入无效：以 .kestrane-tmp 结尾的名称留给程序的临时文件使用：第二章.kestrane-tmp',
    ],
    ['Something the page cannot place', 'Something the page cannot place'],
  ])('reads %j by its kind', async (text, chinese) => {
    await i18n.setLocale('zh-CN');
    await i18n.loadParts(['errors']);
    expect(describeError(text)).toBe(chinese);
    // English is the back end's own wording.
    expect(describeError(text, 'en')).toBe(text);
  });

  it('shows a notice\u2019s detail in the language of the moment', async () => {
    const notices = new NoticeStore({ set: () => 0, clear: () => undefined });
    notices.show('notice.folderUnreadable', { path: '/p' }, 'IO error: Permission denied (os error 13)');
    expect(notices.items[0].detail).toBe('IO error: Permission denied (os error 13)');
    await i18n.setLocale('zh-CN');
    // The translator loads with its texts on first need; the detail shows as it came until then.
    await vi.waitFor(() => expect(notices.items[0].detail).toBe('读写错误：权限不足（系统错误 13）'));
    expect(notices.items[0].text).toContain('/p');
    // The same error again is the same notice.
    notices.show('notice.folderUnreadable', { path: '/p' }, 'IO error: Permission denied (os error 13)');
    expect(notices.items).toHaveLength(1);
  });
});

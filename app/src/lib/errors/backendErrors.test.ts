import { afterEach, describe, expect, it, vi } from 'vitest';

import { NoticeStore } from '../../stores/notices/notices.svelte';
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
      "Network error: connection refused: Failed to connect to 127.0.0.1 port 18765 after 0 ms: Couldn't connect to server",
      "网络错误：服务器拒绝了连接，请确认服务器正在运行、地址和端口无误。（Failed to connect to 127.0.0.1 port 18765 after 0 ms: Couldn't connect to server）",
    ],
    [
      'Image upload failed for a.png: Network error: certificate not trusted: SSL certificate problem: self-signed certificate',
      '上传图片 a.png 失败：网络错误：服务器的证书不受信任，连接已中止。（SSL certificate problem: self-signed certificate）',
    ],
    [
      'Network error: timed out: Operation timed out after 30001 milliseconds with 0 bytes received',
      '网络错误：服务器没有及时响应，请稍后再试。（Operation timed out after 30001 milliseconds with 0 bytes received）',
    ],
    [
      'Network error: host not found: Could not resolve host: blog.example',
      '网络错误：找不到这个服务器地址，请检查地址和网络连接。（Could not resolve host: blog.example）',
    ],
    [
      'The disk is full: 第一章.md was not saved. Free some space and save again.',
      '磁盘已满：第一章.md 没有保存。请腾出一些空间后再保存。',
    ],
    [
      'Sync stopped: too little free disk space to download 第一卷/第一章.md. Free some space and sync again.',
      '同步已停止：磁盘剩余空间不足，无法下载 第一卷/第一章.md。请腾出一些空间后再同步。',
    ],
    [
      'IO error: The memory note is not UTF-8 text and is left as it is: /p/.kestrane/ai/memory.md',
      '读写错误：记忆文件不是 UTF-8 文本，已保持原样：/p/.kestrane/ai/memory.md',
    ],
    [
      'Nothing written: save or close its tab with unsaved changes first: /p/第一章.md',
      '没有写入：这个文件的标签页里有未保存的更改，请先保存或关闭那个标签页：/p/第一章.md',
    ],
    [
      'Image upload failed for 图/a b.png: Network error: too many redirects',
      '上传图片 图/a b.png 失败：网络错误：重定向次数过多',
    ],
    ['Platform returned 500: {"error":"boom"}', '服务器返回 500：{"error":"boom"}'],
    ['File not found: /p/第一卷/a.png', '找不到文件：/p/第一卷/a.png'],
    ['IO error: File too large (over 32 MiB): /p/图/大.png', '读写错误：文件过大（超过 32 MiB）：/p/图/大.png'],
    ['File too large: 6000000 bytes (limit: 5242880 bytes)', '文件过大：6000000 字节（上限 5242880 字节）'],
    [
      "Invalid input: Names ending in .kestrane-tmp are kept for the program's temporary files: 第二章.kestrane-tmp",
      '输入无效：以 .kestrane-tmp 结尾的名称留给程序的临时文件使用：第二章.kestrane-tmp',
    ],
    [
      'IO error: Not a regular file (a folder, device, named pipe or socket): /信/pipe.md',
      '读写错误：不是普通文件（文件夹、设备、命名管道或套接字）：/信/pipe.md',
    ],
    ['Not a regular file (named pipe): /信/pipe.md', '不是普通文件（命名管道）：/信/pipe.md'],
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

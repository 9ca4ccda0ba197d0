// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../ipc/invoke', () => ({ invoke: vi.fn() }));

import type { PlatformConfig, ProviderConfig, PublishInput } from '../ipc/bindings';
import { invoke } from '../ipc/invoke';
import { sendingCommands } from './commands';

const invokeMock = vi.mocked(invoke);

afterEach(() => {
  invokeMock.mockReset();
});

/** The back-end command (and its arguments) that one call reached. */
async function reached(call: () => Promise<unknown>): Promise<[string, unknown]> {
  invokeMock.mockResolvedValueOnce({ url: 'https://x.test/a.png' });
  await call();
  expect(invokeMock).toHaveBeenCalledTimes(1);
  const [command, args] = invokeMock.mock.calls[0];
  invokeMock.mockReset();
  return [command, args];
}

describe('the sending commands', () => {
  it('upload a picture through the command of the host kind', async () => {
    const kinds: [ProviderConfig['provider'], string][] = [
      ['qiniu', 'upload_image_qiniu'],
      ['aliyun_oss', 'upload_image_aliyun_oss'],
      ['s3', 'upload_image_s3'],
      ['imgur', 'upload_image_imgur'],
      ['smms', 'upload_image_smms'],
      ['custom', 'upload_image_custom'],
    ];
    for (const [provider, command] of kinds) {
      const config = { provider } as ProviderConfig;
      expect(await reached(() => sendingCommands.upload(provider, [1, 2], 'a.png', 'image/png', config))).toEqual([
        command,
        { bytes: [1, 2], filename: 'a.png', mime: 'image/png', config },
      ]);
    }
  });

  it('upload a post picture and publish through the commands of the channel kind', async () => {
    const kinds: [PlatformConfig['platform'], string][] = [
      ['ghost', 'ghost'],
      ['wordpress_self_hosted', 'wordpress_self_hosted'],
      ['wordpress_com', 'wordpress_com'],
      ['medium', 'medium'],
    ];
    const input = { title: 'T', body: 'b', body_format: 'html', tags: [], status: 'draft' } as PublishInput;
    for (const [platform, name] of kinds) {
      const config = { platform } as PlatformConfig;
      expect(await reached(() => sendingCommands.uploadImage(platform, [3], 'b.jpg', 'image/jpeg', config))).toEqual([
        `upload_post_image_${name}`,
        { bytes: [3], filename: 'b.jpg', mime: 'image/jpeg', config },
      ]);
      expect(await reached(() => sendingCommands.publish(platform, input, config))).toEqual([
        `publish_to_${name}`,
        { input, config },
      ]);
    }
  });
});

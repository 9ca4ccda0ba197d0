// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('./invoke', () => ({ invoke: vi.fn() }));

import { commands, shell } from './bindings';
import { invoke } from './invoke';

const invokeMock = vi.mocked(invoke);

type AnyMethod = (...args: unknown[]) => Promise<unknown>;
const methods = commands as unknown as Record<string, AnyMethod>;

afterEach(() => {
  invokeMock.mockReset();
});

describe('wrapped bindings', () => {
  it('resolve a value as ok and an error reply as error without throwing', async () => {
    invokeMock.mockResolvedValueOnce('# Title');
    await expect(commands.readFile('/p/a.md')).resolves.toEqual({ status: 'ok', data: '# Title' });

    invokeMock.mockRejectedValueOnce('File not found: /p/missing.md');
    await expect(commands.readFile('/p/missing.md')).resolves.toEqual({
      status: 'error',
      error: 'File not found: /p/missing.md',
    });
  });

  it('throw a failure of the bridge itself on unchanged', async () => {
    const failure = new Error('command read_file did not reach the back end');
    invokeMock.mockRejectedValueOnce(failure);
    await expect(commands.readFile('/p/a.md')).rejects.toBe(failure);
  });
});

describe('plain bindings', () => {
  it('resolve the value itself and reject with the error reply', async () => {
    const files = [{ path: '/p/a.md', line: 3, col: null }];
    invokeMock.mockResolvedValueOnce(files);
    await expect(commands.getPendingOpenFiles()).resolves.toBe(files);

    invokeMock.mockRejectedValueOnce('invalid args `dark` for command `set_window_appearance`: x');
    await expect(commands.setWindowAppearance(true)).rejects.toBe(
      'invalid args `dark` for command `set_window_appearance`: x',
    );
  });

  it('are exactly the eleven commands without the result wrapper', async () => {
    invokeMock.mockImplementation(async () => {
      throw 'refused';
    });
    const plain: string[] = [];
    for (const [name, method] of Object.entries(methods)) {
      const outcome = await method().then(
        () => 'resolved',
        () => 'rejected',
      );
      if (outcome === 'rejected') plain.push(name);
    }
    expect(plain).toEqual([
      'scratchFolder',
      'renamedTo',
      'takeStoredFileNotices',
      'isPortableMode',
      'getPendingOpenFiles',
      'getPendingOpenProjects',
      'routeSingleFileOpenCmd',
      'logStartupPhase',
      'logStartupPhases',
      'claudeCliDetect',
      'setWindowAppearance',
    ]);
  });
});

describe('arguments', () => {
  it('go under camelCase keys in parameter order, with no object for a command without parameters', async () => {
    invokeMock.mockResolvedValue(null);
    await commands.renameItem('/p/a.md', 'b.md', true);
    await commands.uploadImageS3([1, 255], 'a.png', 'image/png', {
      provider: 's3',
      access_key_id: 'k',
      secret_access_key: 's',
      bucket: 'b',
      region: 'r',
    });
    await commands.createScratchFile();

    expect(invokeMock.mock.calls[0]).toEqual([
      'rename_item',
      { oldPath: '/p/a.md', newName: 'b.md', allowCollisionBump: true },
    ]);
    expect(Object.keys(invokeMock.mock.calls[1][1] ?? {})).toEqual(['bytes', 'filename', 'mime', 'config']);
    expect(invokeMock.mock.calls[2]).toEqual(['create_scratch_file']);
  });

  it('leave a trailing optional argument out of the payload when the caller omits it', async () => {
    invokeMock.mockResolvedValue([]);
    await commands.listDirectory('/p');
    await commands.listDirectory('/p', null);
    expect(JSON.stringify(invokeMock.mock.calls[0][1])).toBe('{"path":"/p"}');
    expect(JSON.stringify(invokeMock.mock.calls[1][1])).toBe('{"path":"/p","showHidden":null}');
  });

  it('name every command in the back end order', () => {
    const names = Object.keys(commands);
    expect(names[0]).toBe('readFile');
    expect(names[87]).toBe('uploadImageS3');
    expect(names[79]).toBe('routeSingleFileOpenCmd');
    expect(names[names.length - 1]).toBe('testSyncConnection');
    expect(new Set(names).size).toBe(names.length);
  });
});

describe('shell bindings', () => {
  it("send the record as the body under the shell's name, an empty one when the caller gives none, and answer the value itself", async () => {
    invokeMock.mockResolvedValue(null);
    await shell.windowSetTitle({ value: 'Rain — Kestrane' });
    await shell.windowShow();
    await shell.processRestart();
    expect(invokeMock.mock.calls).toEqual([
      ['plugin:window|set_title', { value: 'Rain — Kestrane' }],
      ['plugin:window|show', {}],
      ['plugin:process|restart'],
    ]);
    invokeMock.mockResolvedValueOnce('/p/new.md');
    await expect(shell.dialogSave({ defaultPath: '/p/untitled.md' })).resolves.toBe('/p/new.md');
    invokeMock.mockRejectedValueOnce('window not found');
    await expect(shell.windowDestroy({ label: 'gone' })).rejects.toBe('window not found');
  });
});

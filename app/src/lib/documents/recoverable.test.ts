// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { findRecoverable } from './recoverable';
import type { FileEntry } from '../ipc/bindings';

const file = (path: string, mtime: number): FileEntry => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  is_dir: false,
  size: 1,
  mtime,
  ctime: null,
});

describe('files with text to recover after a crash', () => {
  it('finds files whose recovery copy is newer than the file, in folders too, and nothing else', async () => {
    const listings: Record<string, FileEntry[]> = {
      '/p/.kestrane/drafts': [
        file('/p/.kestrane/drafts/ch1.md.~recovery.draft.md', 200),
        file('/p/.kestrane/drafts/vol1__ch2.md.~recovery.draft.md', 200),
        file('/p/.kestrane/drafts/saved.md.~recovery.draft.md', 100),
        file('/p/.kestrane/drafts/gone.md.~recovery.draft.md', 300),
        file('/p/.kestrane/drafts/ch1.md.draft.md', 300),
      ],
      '/p': [file('/p/ch1.md', 100), file('/p/saved.md', 150)],
      '/p/vol1': [file('/p/vol1/ch2.md', 100)],
    };
    const backend = {
      listDirectory: async (path: string) =>
        path in listings
          ? { status: 'ok' as const, data: listings[path] }
          : { status: 'error' as const, error: `Not a directory: ${path}` },
    };
    expect(await findRecoverable('/p', backend)).toEqual(['/p/ch1.md', '/p/vol1/ch2.md']);
    expect(await findRecoverable('/empty', backend)).toEqual([]);
  });
});

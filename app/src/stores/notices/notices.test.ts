// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { errorText, NoticeStore } from './notices.svelte';

describe('the detail of a notice', () => {
  it('names a configuration reader\u2019s error once, wherever the back end nests it', () => {
    const nested =
      'TOML parse error: TOML parse error at line 3, column 7\n  |\n3 | type = \n  |       ^\nexpected value';
    expect(errorText(nested)).toBe(
      'TOML parse error at line 3, column 7\n  |\n3 | type = \n  |       ^\nexpected value',
    );
    expect(
      errorText(
        `The project's configuration /p/.kestrane/project.toml could not be read, so nothing was saved: ${nested}`,
      ),
    ).toBe(
      "The project's configuration /p/.kestrane/project.toml could not be read, so nothing was saved: TOML parse error at line 3, column 7\n  |\n3 | type = \n  |       ^\nexpected value",
    );
    // A reader's error without a place has the name once already.
    expect(errorText('TOML parse error: missing field `plugin`')).toBe('TOML parse error: missing field `plugin`');
    expect(errorText(new Error('IO error: Permission denied (os error 13)'))).toBe(
      'IO error: Permission denied (os error 13)',
    );
  });

  it('is shown as the writer reads it', () => {
    const notices = new NoticeStore({ set: () => 0, clear: () => undefined });
    notices.show(
      'notice.projectConfigUnreadable',
      { path: '/p/.kestrane/project.toml' },
      'TOML parse error: TOML parse error at line 1, column 8\nexpected value',
    );
    expect(notices.items[0].detail).toBe('TOML parse error at line 1, column 8\nexpected value');
  });
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { MessageKey } from '../i18n/en';
import { formatMessage as format } from '../i18n/format';
import { allEnglish as en } from '../i18n/testing/tables';
import type { CliShimStatus, Result } from '../ipc/bindings';
import { runInstallCliShim, type CliShimDialogs } from './runInstallCliShim';

const t = (key: MessageKey, params?: Record<string, string | number>) => format(en[key], params);
const status = (
  installed: boolean,
  upToDate: boolean,
  path = '/usr/local/bin/kestrane',
): Result<CliShimStatus, string> => ({
  status: 'ok',
  data: { install_path: path, installed, up_to_date: upToDate, source_path: '/opt/k/bundled-cli/kestrane' },
});

function run(first: Result<CliShimStatus, string>, answer: boolean, install: Result<CliShimStatus, string>) {
  const seen: unknown[][] = [];
  let installs = 0;
  const dialogs: CliShimDialogs = {
    message: async (text, options) => seen.push(['message', options.kind, text, options.okLabel]),
    ask: async (text, options) => {
      seen.push(['ask', options.okLabel, options.cancelLabel, text]);
      return answer;
    },
  };
  const done = runInstallCliShim(
    t,
    { cliShimStatus: async () => first, installCliShim: async () => (installs++, install) },
    dialogs,
  );
  return done.then(() => ({ seen, installs }));
}

describe('the launcher install flow', () => {
  it('asks to install a link that points elsewhere, installs, and says where', async () => {
    const { seen, installs } = await run(status(true, false), true, status(true, true, '/tmp/bin/kestrane'));
    expect(installs).toBe(1);
    expect(seen).toEqual([
      [
        'ask',
        'Install',
        'Cancel',
        "Install the 'kestrane' shim at:\n\n/usr/local/bin/kestrane\n\nAfter this, you can run 'kestrane file.md' or 'kestrane /path/to/folder' from any terminal.",
      ],
      ['message', 'info', 'Installed at /tmp/bin/kestrane.\n\nOpen a new terminal and try:\n  kestrane --help', 'OK'],
    ]);
  });

  it('asks before reinstalling an up-to-date link, and stops on Cancel', async () => {
    const { seen, installs } = await run(status(true, true), false, status(true, true));
    expect(installs).toBe(0);
    expect(seen).toEqual([
      [
        'ask',
        'Reinstall',
        'Cancel',
        "'kestrane' is already installed at:\n\n/usr/local/bin/kestrane\n\nReinstall (refreshes the shim contents)?",
      ],
    ]);
  });

  it.each([
    [
      'the status',
      { status: 'error', error: 'could not locate resource dir: gone' } as const,
      status(false, false),
      'Could not check the CLI status: could not locate resource dir: gone',
      0,
    ],
    [
      'the install',
      status(false, false),
      { status: 'error', error: 'could not create symlink at /x: Permission denied' } as const,
      'Could not install the CLI shim.\n\nDetails: could not create symlink at /x: Permission denied\n\nIf the install path is read-only, retry from a terminal:\n  sudo ln -sf <bundled-cli/kestrane> /usr/local/bin/kestrane',
      1,
    ],
  ])('ends with an error box when %s fails', async (_name, first, install, text, installs) => {
    const outcome = await run(first, true, install);
    expect(outcome.installs).toBe(installs);
    expect(outcome.seen.at(-1)).toEqual(['message', 'error', text, 'OK']);
  });
});

// Installing the terminal launcher, talking to the writer only through the
// shell's native message and question boxes.

import { askToConfirm, showMessage } from '../dialogs';
import { commands, type CliShimStatus, type Result } from '../ipc/bindings';
import type { MessageKey } from '../i18n/en';

type Translate = (key: MessageKey, params?: Record<string, string | number>) => string;

export interface CliShimBackend {
  cliShimStatus(): Promise<Result<CliShimStatus, string>>;
  installCliShim(): Promise<Result<CliShimStatus, string>>;
}

export interface CliShimDialogs {
  message(text: string, options: { title: string; kind: 'info' | 'error'; okLabel: string }): Promise<unknown>;
  /** Resolves true when the writer chose the OK button. */
  ask(text: string, options: { title: string; okLabel: string; cancelLabel: string }): Promise<boolean>;
}

/** The shell's native boxes. */
export const nativeDialogs: CliShimDialogs = {
  message: showMessage,
  ask: (message, options) => askToConfirm(message, { ...options, kind: 'info' }),
};

/** The launcher install flow: status, a question, the install, its outcome. */
export async function runInstallCliShim(
  t: Translate,
  backend: CliShimBackend = commands,
  dialogs: CliShimDialogs = nativeDialogs,
): Promise<void> {
  const title = t('cliShim.title');
  const okLabel = t('dialog.ok');
  const status = await backend.cliShimStatus();
  if (status.status === 'error') {
    await dialogs.message(t('cliShim.statusFailed', { detail: status.error }), { title, kind: 'error', okLabel });
    return;
  }
  const { installed, up_to_date: upToDate, install_path: path } = status.data;
  const current = installed && upToDate;
  const go = await dialogs.ask(t(current ? 'cliShim.alreadyInstalled' : 'cliShim.confirmInstall', { path }), {
    title,
    okLabel: t(current ? 'cliShim.reinstall' : 'cliShim.install'),
    cancelLabel: t('cliShim.cancel'),
  });
  if (!go) return;
  const result = await backend.installCliShim();
  if (result.status === 'error') {
    await dialogs.message(t('cliShim.installFailed', { detail: result.error }), { title, kind: 'error', okLabel });
    return;
  }
  await dialogs.message(t('cliShim.installedUnix', { path: result.data.install_path }), {
    title,
    kind: 'info',
    okLabel,
  });
}

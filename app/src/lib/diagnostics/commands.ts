// The two diagnostic commands of the palette; each shows its report in the
// program's message box. They build editors, which come with the working
// layout's texts.

import { showMessage } from '../dialogs';
import { t, withStrings } from '../i18n';

/** "run-benchmark" */
export async function runBenchmarkCommand(): Promise<void> {
  const { runBenchmark } = await withStrings(['layout'], () => import('./benchmark'))();
  await showMessage(runBenchmark(150_000), { title: t('command.runBenchmark'), kind: 'info' });
}

/** "run-scroll-test" */
export async function runScrollTestCommand(): Promise<void> {
  const { runScrollEditTest } = await withStrings(['layout'], () => import('./scrollEditTest'))();
  await showMessage(await runScrollEditTest(), { title: t('command.runScrollTest'), kind: 'info' });
}

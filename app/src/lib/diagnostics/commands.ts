// The two diagnostic commands of the palette; each shows its report. They
// build editors, which come with the working layout's texts.

import { withStrings } from '../i18n';

/** "run-benchmark" */
export async function runBenchmarkCommand(): Promise<void> {
  const { runBenchmark } = await withStrings(['layout'], () => import('./benchmark'))();
  window.alert(runBenchmark(150_000));
}

/** "run-scroll-test" */
export async function runScrollTestCommand(): Promise<void> {
  const { runScrollEditTest } = await withStrings(['layout'], () => import('./scrollEditTest'))();
  window.alert(await runScrollEditTest());
}

// The two diagnostic commands of the palette; each shows its report.

/** "run-benchmark" */
export async function runBenchmarkCommand(): Promise<void> {
  const { runBenchmark } = await import('./benchmark');
  window.alert(runBenchmark(150_000));
}

/** "run-scroll-test" */
export async function runScrollTestCommand(): Promise<void> {
  const { runScrollEditTest } = await import('./scrollEditTest');
  window.alert(await runScrollEditTest());
}

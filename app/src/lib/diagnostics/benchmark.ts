// Times the editor's basic operations on a generated document in an editor
// the writer never sees. A yardstick to compare builds, not a gate.
import { EditorView } from '@codemirror/view';

import { buildEditorExtensions, countWords, createEditorState, extractHeadings } from '../editor/extensions';

const FOX = 'The quick brown fox jumps over the lazy dog and then runs away from the big cat in the dark forest.';

/** A chapter heading every 100 lines, a section every 20, a blank line every 5. */
export function benchmarkDocument(lines: number): string {
  const out: string[] = new Array(lines);
  for (let i = 0; i < lines; i++) {
    if (i % 100 === 0) out[i] = `# Chapter ${i / 100 + 1}`;
    else if (i % 20 === 0) out[i] = `## Section ${i / 20 + 1}`;
    else if (i % 5 === 0) out[i] = '';
    else out[i] = FOX;
  }
  return out.join('\n');
}

export const ms = (value: number): string => `${value.toFixed(1)}ms`;

/** Mean, the 95th percentile (the value at index floor(n × 0.95) of the sorted times) and the largest. */
export function typingFigures(times: number[]): { avg: number; p95: number; max: number } {
  const sorted = [...times].sort((a, b) => a - b);
  const avg = times.reduce((sum, t) => sum + t, 0) / times.length;
  const p95 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))];
  return { avg, p95, max: sorted[sorted.length - 1] };
}

interface HeapPerformance extends Performance {
  memory?: { usedJSHeapSize: number; totalJSHeapSize: number };
}

const verdict = (value: number): string => (value < 16 ? '✓' : '✗ SLOW');

export function runBenchmark(lines = 150_000, now: () => number = () => performance.now()): string {
  const report: string[] = [`=== Kestrane Benchmark: ${lines} lines ===`, ''];
  const timed = <T>(label: string, work: () => T): T => {
    const start = now();
    const result = work();
    report.push(`${label}: ${ms(now() - start)}`);
    return result;
  };

  let start = now();
  const text = benchmarkDocument(lines);
  report.push(`Doc generation: ${ms(now() - start)} (${(text.length / 1024 / 1024).toFixed(1)} MB)`);

  const plain = timed('EditorState creation (plain)', () =>
    createEditorState(text, buildEditorExtensions({ wysiwyg: false })),
  );
  timed('EditorState creation (WYSIWYG)', () => createEditorState(text, buildEditorExtensions({ wysiwyg: true })));

  const container = document.createElement('div');
  container.style.cssText = 'position:fixed;left:-9999px;top:-9999px;width:800px;height:600px;';
  document.body.append(container);
  const view = timed('EditorView mount', () => new EditorView({ state: plain, parent: container }));
  try {
    const whole = timed('doc.toString()', () => view.state.doc.toString());
    timed('countWords (full doc)', () => countWords(whole));
    timed('extractHeadings', () => extractHeadings(view.state));
    const middle = Math.floor(view.state.doc.length / 2);
    timed('Single char insert (mid-doc)', () => view.dispatch({ changes: { from: middle, insert: 'x' } }));

    const times: number[] = [];
    for (let i = 0; i < 20; i++) {
      const at = view.state.selection.main.head;
      start = now();
      view.dispatch({ changes: { from: at, insert: 'a' }, selection: { anchor: at + 1 } });
      times.push(now() - start);
    }
    const typing = typingFigures(times);
    report.push(`Typing (20 chars): avg=${ms(typing.avg)}, p95=${ms(typing.p95)}, max=${ms(typing.max)}`);

    timed('Scroll to end', () => view.dispatch({ selection: { anchor: view.state.doc.length }, scrollIntoView: true }));
    const third = Math.floor(view.state.doc.length / 3);
    timed('Selection change (mid-doc)', () => view.dispatch({ selection: { anchor: third }, scrollIntoView: true }));

    const memory = (performance as HeapPerformance).memory;
    if (memory) {
      const mib = (bytes: number) => (bytes / 1024 / 1024).toFixed(1);
      report.push(`Heap: ${mib(memory.usedJSHeapSize)} MB used / ${mib(memory.totalJSHeapSize)} MB total`);
    }
    report.push(
      '',
      '--- Summary ---',
      'Target: typing < 16ms (60fps), insert < 5ms',
      `Typing avg: ${ms(typing.avg)} ${verdict(typing.avg)}`,
      `Typing p95: ${ms(typing.p95)} ${verdict(typing.p95)}`,
    );
  } finally {
    view.destroy();
    container.remove();
  }
  const result = report.join('\n');
  console.log(result);
  return result;
}

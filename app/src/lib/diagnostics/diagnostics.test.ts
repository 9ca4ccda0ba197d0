import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { describe, expect, it, vi } from 'vitest';

import { benchmarkDocument, runBenchmark, typingFigures } from './benchmark';
import { runScrollEditTest, type ScrollTestEnvironment } from './scrollEditTest';

describe('benchmark', () => {
  it('generates 1,500 chapters and 6,000 sections in 150,000 lines', () => {
    const lines = benchmarkDocument(150_000).split('\n');
    expect(lines).toHaveLength(150_000);
    expect(lines.filter((line) => line.startsWith('# Chapter '))).toHaveLength(1_500);
    expect(lines.filter((line) => line.startsWith('## Section '))).toHaveLength(6_000);
    expect(lines.slice(0, 21)).toEqual([
      '# Chapter 1',
      ...Array.from({ length: 19 }, (_, i) => ((i + 1) % 5 === 0 ? '' : expect.stringMatching(/^The quick brown fox/))),
      '## Section 2',
    ]);
  });

  it('takes p95 of 20 samples as the largest', () => {
    const times = [5, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 30];
    expect(typingFigures(times)).toEqual({ avg: 11, p95: 30, max: 30 });
  });

  // It mounts a real editor and types into it: seconds on a busy machine.
  it('reports every timed step and the verdict', () => {
    let clock = 0;
    const report = runBenchmark(500, () => (clock += 2));
    const lines = report.split('\n');
    expect(lines[0]).toBe('=== Kestrane Benchmark: 500 lines ===');
    for (const label of [
      'Doc generation',
      'EditorState creation (plain)',
      'EditorView mount',
      'countWords (full doc)',
      'extractHeadings',
      'Scroll to end',
    ]) {
      expect(lines.some((line) => line.startsWith(`${label}: `))).toBe(true);
    }
    expect(report).toContain('Typing (20 chars): avg=2.0ms, p95=2.0ms, max=2.0ms');
    expect(lines.slice(-2)).toEqual(['Typing avg: 2.0ms ✓', 'Typing p95: 2.0ms ✓']);
    expect(document.body.children).toHaveLength(0);
  }, 30_000);
});

describe('scroll-and-edit check', () => {
  function setUp(lines: number) {
    const text = Array.from({ length: lines }, (_, i) => `line ${i + 1} of the manuscript`).join('\n');
    const writer = new EditorView({ state: EditorState.create({ doc: text }), parent: document.body });
    const scratches: EditorView[] = [];
    const save = vi.fn();
    window.__kestrane_save = save;
    const env: ScrollTestEnvironment = {
      activeView: () => writer,
      scratch: (copy) => {
        // Detached: happy-dom has no layout to scroll, and no focus to fight over.
        const view = new EditorView({ state: EditorState.create({ doc: copy }) });
        scratches.push(view);
        return { view, dispose: () => view.destroy() };
      },
      wait: async () => {},
      log: () => {},
    };
    return { text, writer, scratches, save, env };
  }

  it('passes on a scratch copy and leaves the writer’s text and file alone', async () => {
    const { text, writer, scratches, save, env } = setUp(6_000);
    const report = await runScrollEditTest(env);
    expect(report.split('\n').slice(0, 2)).toEqual([
      '=== Scroll + Edit Test: 6000 lines ===',
      'Results: 11 passed, 0 failed',
    ]);
    expect(report).toContain('PASS | Click at line 1200 | OK — cursor at line 1200');
    expect(report).toContain('PASS | Verify "___TEST_E___" near line 5820 | OK — found at line 5820');
    expect(report.endsWith('ALL TESTS PASSED')).toBe(true);
    expect(scratches[0].state.doc.toString()).toContain('___TEST_A___');
    expect(writer.state.doc.toString()).toBe(text);
    expect(save).not.toHaveBeenCalled();
    writer.destroy();
  });

  it('skips a document under 5,000 lines without copying it', async () => {
    const { writer, scratches, env } = setUp(4_999);
    expect(await runScrollEditTest(env)).toBe(
      'SKIP: Document has only 4999 lines. Open a file with >5000 lines (e.g. kestrane-150k.md).',
    );
    expect(scratches).toHaveLength(0);
    writer.destroy();
  });

  it('fails without an editor', async () => {
    const { env } = setUp(1);
    await expect(runScrollEditTest({ ...env, activeView: () => null })).rejects.toThrow(
      'No active EditorView. Open a file first.',
    );
  });
});

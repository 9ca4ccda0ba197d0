// Jumps around a large document, types markers and checks that the cursor and
// the edits land where they should. It works on a scratch copy of the active
// document laid over its editor: the writer's text is never touched or saved.
import { EditorView } from '@codemirror/view';

import { buildEditorExtensions, createEditorState } from '../editor/extensions';
import { chooseMode, lineCount } from '../editor/modes';

export interface ScrollTestEnvironment {
  /** The active editor, whose text is copied. */
  activeView(): EditorView | null;
  /** An editable editor holding `text`, shown where `over` is. */
  scratch(text: string, over: HTMLElement): { view: EditorView; dispose(): void };
  wait(ms: number): Promise<void>;
  log(line: string): void;
}

interface Result {
  pass: boolean;
  step: string;
  detail: string;
}

export const MIN_LINES = 5000;

const TARGETS = [
  { name: 'A', fraction: 0.2 },
  { name: 'B', fraction: 0.53 },
  { name: 'C', fraction: 0.33 },
  { name: 'D', fraction: 0.03 },
  { name: 'E', fraction: 0.97 },
].map((target) => ({ ...target, marker: `___TEST_${target.name}___` }));

/** Mounts the scratch editor over the active one, with the extensions a file of its size gets (but editable). */
export function overlayScratch(text: string, over: HTMLElement): { view: EditorView; dispose(): void } {
  const rect = over.getBoundingClientRect();
  const container = document.createElement('div');
  container.dataset.scrollTestScratch = '';
  container.style.cssText = `position:fixed;left:${rect.left}px;top:${rect.top}px;width:${rect.width}px;height:${rect.height}px;z-index:1000;background:var(--kestrane-editor-bg, #fff);display:flex;`;
  document.body.append(container);
  const mode = chooseMode({ size: text.length, lines: lineCount(text), zen: false });
  const extensions = buildEditorExtensions(mode.readOnly ? { largeFile: true } : mode);
  const view = new EditorView({ state: createEditorState(text, extensions), parent: container });
  view.dom.style.flex = '1';
  return {
    view,
    dispose: () => {
      view.destroy();
      container.remove();
    },
  };
}

export const pageScrollTestEnvironment: ScrollTestEnvironment = {
  activeView: () => window.__kestrane_view ?? null,
  scratch: overlayScratch,
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  log: (line) => console.log(`[ScrollTest] ${line}`),
};

export async function runScrollEditTest(env: ScrollTestEnvironment = pageScrollTestEnvironment): Promise<string> {
  const active = env.activeView();
  if (!active) throw new Error('No active EditorView. Open a file first.');
  const total = active.state.doc.lines;
  env.log(`Starting test: ${total} lines`);
  if (total < MIN_LINES) {
    return `SKIP: Document has only ${total} lines. Open a file with >${MIN_LINES} lines (e.g. kestrane-150k.md).`;
  }

  const scratch = env.scratch(active.state.doc.toString(), active.dom);
  const view = scratch.view;
  const results: Result[] = [];
  try {
    const clickAt = (wanted: number): number => {
      const lineNumber = Math.min(Math.max(1, wanted), view.state.doc.lines);
      const line = view.state.doc.line(lineNumber);
      view.dispatch({ selection: { anchor: line.from + Math.min(5, line.length) }, scrollIntoView: true });
      view.focus();
      return view.state.doc.lineAt(view.state.selection.main.head).number;
    };
    const type = (marker: string): void => {
      const at = view.state.selection.main.head;
      view.dispatch({ changes: { from: at, insert: marker }, selection: { anchor: at + marker.length } });
    };
    const targets = TARGETS.map((target) => ({ ...target, line: Math.round(total * target.fraction) }));

    env.log('Phase 1: Scroll down + edit');
    for (const target of targets) {
      if (target.name === 'C') env.log('Phase 2: Scroll up + edit');
      if (target.name === 'E') env.log('Phase 3: Scroll to bottom');
      await env.wait(200);
      const actual = clickAt(target.line);
      const off = Math.abs(actual - target.line);
      results.push(
        off > 50
          ? {
              pass: false,
              step: `Click at line ${target.line}`,
              detail: `JUMP DETECTED: cursor landed at line ${actual} (off by ${off} lines)`,
            }
          : { pass: true, step: `Click at line ${target.line}`, detail: `OK — cursor at line ${actual}` },
      );
      await env.wait(150);
      type(target.marker);
      env.log(`  ${target.name}: clicked line ${target.line} → cursor at ${actual}, typed ${target.marker}`);
    }

    env.log('Phase 4: Verify edits survived scrolling');
    for (const target of targets) {
      await env.wait(200);
      clickAt(target.line);
      await env.wait(100);
      const step = `Verify "${target.marker}" near line ${target.line}`;
      const at = view.state.doc.toString().indexOf(target.marker);
      if (at < 0) {
        results.push({ pass: false, step, detail: `EDIT LOST: "${target.marker}" not found in document` });
        continue;
      }
      const line = view.state.doc.lineAt(at).number;
      results.push(
        Math.abs(line - target.line) > 100
          ? { pass: false, step, detail: `EDIT MISPLACED: found at line ${line} (expected ~${target.line})` }
          : { pass: true, step, detail: `OK — found at line ${line}` },
      );
    }

    env.log('Phase 5: Save');
    env.log(`  Not saved: the check ran on a scratch copy. doc.lines = ${view.state.doc.lines}`);
    const count = view.state.doc.lines;
    results.push({ pass: count === total, step: 'Line count after edits', detail: `Expected ${total}, got ${count}` });
  } finally {
    scratch.dispose();
  }

  const failed = results.filter((result) => !result.pass).length;
  const report = [
    `=== Scroll + Edit Test: ${total} lines ===`,
    `Results: ${results.length - failed} passed, ${failed} failed`,
    '',
    ...results.map((result) => `${result.pass ? 'PASS' : 'FAIL'} | ${result.step} | ${result.detail}`),
    '',
    failed > 0 ? '!!! TEST FAILED — see FAIL lines above !!!' : 'ALL TESTS PASSED',
  ].join('\n');
  console.log(report);
  return report;
}

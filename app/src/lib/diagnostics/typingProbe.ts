// Typing latency as the writer feels it: from the key event to the first
// frame painted after the editor has taken the character.
import type { EditorView } from '@codemirror/view';

import { overlayScratch } from './scrollEditTest';

export interface TypingProbe {
  /** Latencies so far, in milliseconds. */
  samples(): number[];
  stop(): number[];
}

// A message posted from an animation-frame callback is handled after that
// frame has been painted.
function afterPaint(done: () => void): void {
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      done();
    };
    channel.port2.postMessage(null);
  });
}

export function startTypingProbe(view: EditorView): TypingProbe {
  const samples: number[] = [];
  const onKeydown = (event: KeyboardEvent): void => {
    if (event.key.length !== 1) return;
    const start = performance.now();
    const before = view.state.doc;
    const check = (): void => {
      if (view.state.doc === before) requestAnimationFrame(check);
      else afterPaint(() => samples.push(performance.now() - start));
    };
    requestAnimationFrame(check);
  };
  view.contentDOM.addEventListener('keydown', onKeydown, true);
  return {
    samples: () => [...samples],
    stop: () => {
      view.contentDOM.removeEventListener('keydown', onKeydown, true);
      return [...samples];
    },
  };
}

let running: { probe: TypingProbe; dispose(): void } | null = null;

/**
 * An editable scratch editor with `text`, laid over `over`, the cursor in the
 * middle of the document and the probe listening; the benchmark types into it.
 */
export function startTypingBench(text: string, over: HTMLElement): void {
  stopTypingBench();
  const scratch = overlayScratch(text, over);
  const middle = scratch.view.state.doc.line(Math.ceil(scratch.view.state.doc.lines / 2));
  scratch.view.dispatch({ selection: { anchor: middle.to }, scrollIntoView: true });
  scratch.view.focus();
  running = { probe: startTypingProbe(scratch.view), dispose: scratch.dispose };
}

export function typingSamples(): number[] {
  return running?.probe.samples() ?? [];
}

export function stopTypingBench(): number[] {
  if (!running) return [];
  const samples = running.probe.stop();
  running.dispose();
  running = null;
  return samples;
}

// What a driven session (the end-to-end tests, the editor benchmark) calls
// besides the stores: loaded only when asked for.
export { runBenchmark } from '../../lib/diagnostics/benchmark';
export { runScrollEditTest } from '../../lib/diagnostics/scrollEditTest';
export { startTypingBench, stopTypingBench, typingSamples } from '../../lib/diagnostics/typingProbe';
export { mindmap, toggleMindmap } from '../../lib/mindmap/mindmap.svelte';

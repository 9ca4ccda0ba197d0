// What a driven session (the end-to-end tests, the editor benchmark) calls
// besides the stores: loaded only when asked for.
export { runBenchmark } from './benchmark';
export { runScrollEditTest } from './scrollEditTest';
export { startTypingBench, stopTypingBench, typingSamples } from './typingProbe';
export { chineseToSimplified, chineseToTraditional, copyAsPlainText, copyAsRichText, copySelectionAsPinyin } from '../chinese/commands';
export { mindmap, toggleMindmap } from '../mindmap/mindmap.svelte';

// The formula and diagram renderers are large; they load the first time a
// document needs them. Neither may run script from a manuscript: KaTeX keeps
// `trust` off and Mermaid keeps its "strict" security level.
import type katexType from 'katex';
import type { Mermaid } from 'mermaid';

let katex: typeof katexType | null = null;
let katexLoading: Promise<typeof katexType> | null = null;
const katexWaiters = new Set<() => void>();

export function katexReady(): typeof katexType | null {
  return katex;
}

/** Starts loading KaTeX (once); `onReady` runs when it is there. */
export function loadKatex(onReady?: () => void): void {
  if (katex) return;
  if (onReady) katexWaiters.add(onReady);
  katexLoading ??= Promise.all([import('katex'), import('katex/dist/katex.min.css')]).then(([m]) => {
    katex = m.default;
    for (const w of katexWaiters) w();
    katexWaiters.clear();
    return katex;
  });
}

/** A formula as HTML; renderer errors are drawn inline, anything thrown becomes an error box. */
export function renderFormula(tex: string, displayMode: boolean): { html: string } | { error: string } {
  if (!katex) return { error: 'not loaded' };
  try {
    return { html: katex.renderToString(tex, { displayMode, throwOnError: false, trust: false, strict: 'ignore' }) };
  } catch {
    return { error: `Error rendering: ${tex}` };
  }
}

let mermaid: Mermaid | null = null;
let mermaidLoading: Promise<Mermaid> | null = null;
let mermaidTheme: 'dark' | 'default' | null = null;
let counter = 0;

export function pageIsDark(root: HTMLElement = document.documentElement): boolean {
  const scheme = root.style.colorScheme || getComputedStyle(root).colorScheme;
  if (scheme === 'dark') return true;
  if (scheme === 'light') return false;
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
}

async function loadMermaid(): Promise<Mermaid> {
  mermaidLoading ??= import('mermaid').then((m) => (mermaid = m.default));
  return mermaidLoading;
}

export async function renderDiagram(source: string): Promise<string> {
  const m = await loadMermaid();
  const theme = pageIsDark() ? 'dark' : 'default';
  if (theme !== mermaidTheme) {
    // securityLevel stays "strict": labels are escaped and click handlers dropped.
    m.initialize({ startOnLoad: false, suppressErrorRendering: true, securityLevel: 'strict', theme });
    mermaidTheme = theme;
  }
  const id = `mermaid-${Date.now()}-${counter++}`;
  const { svg } = await m.render(id, source);
  return svg;
}

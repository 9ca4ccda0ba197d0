// The screens and panels that load on first use, each its own module apart
// from the entry (which holds the first screen only). Every place that shows
// one goes through LazyPart.svelte with the part named here.

import { lazyModule } from '../lib/lazy/lazyModule';

/** The project's working layout: sidebar, panes, status bar, right area. */
export const workingLayoutPart = lazyModule(() => import('./WorkingLayout.svelte'));
export const zenModePart = lazyModule(() => import('./ZenMode.svelte'));
export const editorPanePart = lazyModule(() => import('./EditorPane.svelte'));
export const commandPalettePart = lazyModule(() => import('./CommandPalette.svelte'));
export const projectSearchPart = lazyModule(() => import('./panels/ProjectSearch.svelte'));
export const outlinePart = lazyModule(() => import('./panels/ActiveOutline.svelte'));
export const draftNotePart = lazyModule(() => import('./panels/DraftNote.svelte'));
export const snapshotPart = lazyModule(() => import('./panels/SnapshotPanel.svelte'));
export const statsPart = lazyModule(() => import('./panels/StatsPanel.svelte'));
export const templatePart = lazyModule(() => import('./templates/TemplatePanel.svelte'));
export const aiTalkPart = lazyModule(() => import('./panels/AiTalkPanel.svelte'));
export const aiAgentPart = lazyModule(() => import('./panels/AiAgentPanel.svelte'));
export const exportDialogPart = lazyModule(() => import('./export/ExportDialog.svelte'));

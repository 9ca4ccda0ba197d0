// The screens and panels that load on first use, each its own module apart
// from the entry (which holds the first screen only). Every place that shows
// one goes through LazyPart.svelte with the part named here. Each brings the
// texts it shows (withStrings), loaded before it renders.

import { withStrings } from '../lib/i18n';
import { lazyModule } from '../lib/lazy/lazyModule';

/** The project's working layout: sidebar, panes, status bar, right area. */
export const workingLayoutPart = lazyModule(
  withStrings(['layout', 'publish', 'plugins', 'errors'], () => import('./WorkingLayout.svelte')),
);
export const zenModePart = lazyModule(withStrings(['layout'], () => import('./ZenMode.svelte')));
export const editorPanePart = lazyModule(withStrings(['layout'], () => import('./EditorPane.svelte')));
export const commandPalettePart = lazyModule(withStrings(['layout'], () => import('./CommandPalette.svelte')));
export const projectSearchPart = lazyModule(
  withStrings(['layout', 'errors'], () => import('./panels/ProjectSearch.svelte')),
);
export const outlinePart = lazyModule(withStrings(['layout'], () => import('./panels/ActiveOutline.svelte')));
export const draftNotePart = lazyModule(withStrings(['layout'], () => import('./panels/DraftNote.svelte')));
export const snapshotPart = lazyModule(
  withStrings(['layout', 'snapshots', 'errors'], () => import('./panels/SnapshotPanel.svelte')),
);
export const statsPart = lazyModule(
  withStrings(['layout', 'stats', 'errors'], () => import('./panels/StatsPanel.svelte')),
);
export const templatePart = lazyModule(
  withStrings(['templates', 'errors'], () => import('./templates/TemplatePanel.svelte')),
);
export const aiTalkPart = lazyModule(withStrings(['ai', 'errors'], () => import('./panels/AiTalkPanel.svelte')));
export const aiAgentPart = lazyModule(withStrings(['ai', 'errors'], () => import('./panels/AiAgentPanel.svelte')));
export const aboutDialogPart = lazyModule(withStrings(['about'], () => import('./about/AboutDialog.svelte')));
export const newProjectPart = lazyModule(
  withStrings(['templates', 'errors'], () => import('./templates/NewProjectDialog.svelte')),
);
export const settingsPart = lazyModule(
  withStrings(
    ['settings', 'publish', 'plugins', 'export', 'errors', 'templates'],
    () => import('./settings/SettingsDialog.svelte'),
  ),
);
export const exportDialogPart = lazyModule(withStrings(['export'], () => import('./export/ExportDialog.svelte')));
/** The offer of a found version and the box of its download: shown only once an update is found. */
export const updateDialogPart = lazyModule(withStrings(['updater'], () => import('./UpdateDialog.svelte')));

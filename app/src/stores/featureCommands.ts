// Handlers of application commands that belong to features with their own
// modules; the registry's table names the ids, these give them their action.
import { chineseToSimplified, chineseToTraditional, copyAsPlainText, copyAsRichText, copySelectionAsPinyin } from './textCommands';
import { runBenchmarkCommand, runScrollTestCommand } from '../lib/diagnostics/commands';
import { toggleMindmap } from '../lib/mindmap/mindmap.svelte';
import { checkForUpdatesCommand } from './updateSchedule';
import { closeTabCommand, installCliShimCommand } from './windowOutside.svelte';
import { openProjectSearch } from './projectSearch.svelte';
import { toggleExtensionPanel } from './extensionPanels';
import { uploadAllLocalImages } from './imageUploads.svelte';
import { openExportDialog } from '../lib/export/exportDialog.svelte';
import { notices } from './notices.svelte';
import { projectStore } from './window.svelte';

// The AI commands load their stores when first run.
const aiPanels = () => import('./aiPanels');

/** The export dialog works on the open project's folder. */
function exportProject(): void {
  if (projectStore.dirPath === null) notices.show('export.noProject');
  else openExportDialog();
}

export const featureCommands: Readonly<Record<string, () => unknown>> = {
  'toggle-mindmap': toggleMindmap,
  'chinese-s2t': chineseToTraditional,
  'chinese-t2s': chineseToSimplified,
  'chinese-pinyin': copySelectionAsPinyin,
  'copy-rich-text': copyAsRichText,
  'copy-plain-text': copyAsPlainText,
  'run-benchmark': runBenchmarkCommand,
  'run-scroll-test': runScrollTestCommand,
  'check-for-updates': checkForUpdatesCommand,
  // Closing a tab follows the window's closing rules (never a window with unsaved text elsewhere).
  'close-tab': closeTabCommand,
  'install-cli-shim': installCliShimCommand,
  'project-search': openProjectSearch,
  'toggle-ai-talk': () => toggleExtensionPanel('ai-talk'),
  'toggle-ai-agent': () => toggleExtensionPanel('ai-agent'),
  'ai-talk-new-session': () => aiPanels().then((m) => m.newTalkSession()),
  'ai-agent-new-session': () => aiPanels().then((m) => m.newAgentSession()),
  'ai-talk-save-chat': () => aiPanels().then((m) => m.requestSaveChat()),
  'image-host.upload-all': () => uploadAllLocalImages(),
  'export-project': exportProject,
};

// Handlers of application commands that belong to features with their own
// modules; the registry's table names the ids, these give them their action.
import { withStrings } from '../../lib/i18n';
import { toggleMindmap } from '../../lib/mindmap/mindmap.svelte';
import type { WindowStores } from './context';
import { loadPluginHost, toggleExtensionPanel } from '../plugins/extensionPanels';
import { checkForUpdatesCommand } from './updateSchedule';

// The developers' diagnostics load when first run.
const diagnostics = () => import('../../lib/diagnostics/commands');
// The AI commands load their stores (and the panels' texts) when first run.
const aiPanels = withStrings(['ai'], () => import('../panels/aiPanels'));

/** The window's feature commands, built once by the composition. */
export function createFeatureCommands(page: WindowStores): Readonly<Record<string, () => unknown>> {
  const pluginHost = loadPluginHost(page);
  /** The export dialog works on the open project's folder. */
  const exportProject = (): void => {
    if (page.projectStore.dirPath === null) page.notices.show('export.noProject');
    else page.exportRequest.open = true;
  };
  return {
    'toggle-mindmap': toggleMindmap,
    'chinese-s2t': page.chineseToTraditional,
    'chinese-t2s': page.chineseToSimplified,
    'chinese-pinyin': page.copySelectionAsPinyin,
    'copy-rich-text': page.copyAsRichText,
    'copy-plain-text': page.copyAsPlainText,
    'run-benchmark': () => diagnostics().then((loaded) => loaded.runBenchmarkCommand()),
    'run-scroll-test': () => diagnostics().then((loaded) => loaded.runScrollTestCommand()),
    'check-for-updates': () => checkForUpdatesCommand(page),
    // Closing a tab follows the window's closing rules (never a window with unsaved text elsewhere).
    'close-tab': page.closeTabCommand,
    'install-cli-shim': page.installCliShimCommand,
    'project-search': () => page.projectSearch.open(),
    'toggle-ai-talk': () => toggleExtensionPanel('ai-talk', pluginHost),
    'toggle-ai-agent': () => toggleExtensionPanel('ai-agent', pluginHost),
    'ai-talk-new-session': () => aiPanels().then((m) => m.newTalkSession(page)),
    'ai-agent-new-session': () => aiPanels().then((m) => m.newAgentSession(page)),
    'ai-talk-save-chat': () => aiPanels().then((m) => m.requestSaveChat(page)),
    'image-host.upload-all': () => page.imageUploads.uploadAllLocalImages(),
    'export-project': exportProject,
    about: () => {
      page.aboutRequest.open = true;
    },
  };
}

// The palette's AI commands: a new chat, a new agent session, and saving the
// chat into the project. The AI Talk panel saves the chat when it receives
// the page event "kestrane:ai-talk:save-chat"; while the panel is not shown,
// nobody takes the event and the command saves the chat itself.
import { aiAgentOf } from './aiAgent.svelte';
import { agentOptions, aiSettingsOf } from '../settings/aiSettings.svelte';
import { aiPromptsOf } from './aiSessions.svelte';
import { aiTalkOf, saveTalkChat, talkSessionsOf } from './aiTalk.svelte';
import type { PluginsContext, WindowStoreSet } from '../window/context';
import { loadPluginHost, openExtensionPanel, type PanelToggler } from '../plugins/extensionPanels';

export const SAVE_CHAT_EVENT = 'kestrane:ai-talk:save-chat';

/** What the AI commands work with: the window's lazily built AI stores, its panels, its notices and its project. */
export type AiCommandParts = PluginsContext & Pick<WindowStoreSet, 'workspace'>;

/** Shows the window's extension panel `id` (the plug-in host loads first when needed). */
const showPanel =
  (page: AiCommandParts, load: () => Promise<PanelToggler> = loadPluginHost(page)) =>
  (id: string) =>
    openExtensionPanel(id, load);

export async function newTalkSession(
  page: AiCommandParts,
  open: (id: string) => Promise<void> = showPanel(page),
): Promise<void> {
  await open('ai-talk');
  aiTalkOf(page).create();
}

/** Starts an agent session in the open project with the AI Agent settings. */
export async function startAgentSession(page: AiCommandParts): Promise<void> {
  const aiSettings = aiSettingsOf(page);
  await aiSettings.ensureLoaded();
  const projectDir = page.workspace.projectDir;
  const started = await aiAgentOf(page).start(projectDir, {
    cwd: projectDir,
    ...agentOptions(aiSettings.settings, projectDir, aiPromptsOf(page).memory),
  });
  // The agent may have been removed, moved or installed since it was looked for.
  if (!started) await aiSettings.detect(true);
}

export async function newAgentSession(
  page: AiCommandParts,
  open: (id: string) => Promise<void> = showPanel(page),
): Promise<void> {
  await open('ai-agent');
  await aiAgentOf(page).create();
  await startAgentSession(page);
}

/** Asks the AI Talk panel to save its chat; saves it here when no panel took the request. */
export async function requestSaveChat(page: AiCommandParts, target: EventTarget = window): Promise<void> {
  const event = new CustomEvent(SAVE_CHAT_EVENT, { cancelable: true });
  target.dispatchEvent(event);
  if (event.defaultPrevented) return;
  const { workspace, notices } = page;
  const talkSessions = talkSessionsOf(page);
  if (talkSessions.projectDir !== workspace.projectDir) await talkSessions.refresh(workspace.projectDir);
  if (await saveTalkChat(aiTalkOf(page), talkSessions)) notices.show('ai.sessions.saved');
  else if (talkSessions.problem) notices.show(talkSessions.problem.key, talkSessions.problem.values);
}

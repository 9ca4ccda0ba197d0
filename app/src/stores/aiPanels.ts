// The palette's AI commands: a new chat, a new agent session, and saving the
// chat into the project. The AI Talk panel saves the chat when it receives
// the page event "kestrane:ai-talk:save-chat"; while the panel is not shown,
// nobody takes the event and the command saves the chat itself.
import { aiAgent } from './aiAgent.svelte';
import { agentOptions, aiSettings } from './aiSettings.svelte';
import { aiPrompts } from './aiSessions.svelte';
import { aiTalk, saveTalkChat, talkSessions } from './aiTalk.svelte';
import { openExtensionPanel } from './extensionPanels';
import { notices } from './notices.svelte';
import { workspace } from './workspace.svelte';

export const SAVE_CHAT_EVENT = 'kestrane:ai-talk:save-chat';

export async function newTalkSession(open: (id: string) => Promise<void> = openExtensionPanel): Promise<void> {
  await open('ai-talk');
  aiTalk.create();
}

/** Starts an agent session in the open project with the AI Agent settings. */
export async function startAgentSession(): Promise<void> {
  await aiSettings.ensureLoaded();
  const projectDir = workspace.projectDir;
  await aiAgent.start(projectDir, { cwd: projectDir, ...agentOptions(aiSettings.settings, projectDir, aiPrompts.memory) });
}

export async function newAgentSession(open: (id: string) => Promise<void> = openExtensionPanel): Promise<void> {
  await open('ai-agent');
  await aiAgent.create();
  await startAgentSession();
}

/** Asks the AI Talk panel to save its chat; saves it here when no panel took the request. */
export async function requestSaveChat(target: EventTarget = window): Promise<void> {
  const event = new CustomEvent(SAVE_CHAT_EVENT, { cancelable: true });
  target.dispatchEvent(event);
  if (event.defaultPrevented) return;
  if (talkSessions.projectDir !== workspace.projectDir) await talkSessions.refresh(workspace.projectDir);
  if (await saveTalkChat()) notices.show('ai.sessions.saved');
  else if (talkSessions.problem) notices.show(talkSessions.problem.key, talkSessions.problem.values);
}

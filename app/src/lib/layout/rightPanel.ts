/** The built-in right panels; at most one is open beside the outline. */
export type RightPanelId = 'draft' | 'snapshot' | 'stats' | 'template';

/** Extension panels that show without an open document. */
export const ALWAYS_SHOWN_EXTENSION_PANELS: readonly string[] = ['ai-talk', 'ai-agent'];

/** The panel shown beside the outline. */
export type RightPanelChoice = { kind: RightPanelId } | { kind: 'extension'; id: string } | null;

export interface RightPanelInputs {
  activeRightPanel: RightPanelId | null;
  activeExtensionPanelId: string | null;
  hasActiveTab: boolean;
  /** A project folder is open (not a single file). */
  hasProjectFolder: boolean;
}

/**
 * The first panel that applies: the draft note of the active document, the
 * snapshots, the statistics of the project, the templates, else the active
 * extension panel (a plug-in's only while a document is open).
 */
export function chooseRightPanel(inputs: RightPanelInputs): RightPanelChoice {
  const { activeRightPanel: chosen, activeExtensionPanelId: extension, hasActiveTab } = inputs;
  if (chosen === 'draft' && hasActiveTab) return { kind: 'draft' };
  if (chosen === 'snapshot') return { kind: 'snapshot' };
  if (chosen === 'stats' && inputs.hasProjectFolder) return { kind: 'stats' };
  if (chosen === 'template') return { kind: 'template' };
  if (extension !== null && (hasActiveTab || ALWAYS_SHOWN_EXTENSION_PANELS.includes(extension))) {
    return { kind: 'extension', id: extension };
  }
  return null;
}

/** Whether the right area has its resize handle: any right panel is switched on. */
export function rightAreaOpen(
  outlineVisible: boolean,
  inputs: Pick<RightPanelInputs, 'activeRightPanel' | 'activeExtensionPanelId'>,
): boolean {
  return outlineVisible || inputs.activeRightPanel !== null || inputs.activeExtensionPanelId !== null;
}

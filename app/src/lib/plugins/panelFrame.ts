// A plug-in's page in a side panel: where it is loaded from, and the one
// narrow channel between it and the page. The page lives in a frame
// sandboxed to "allow-scripts" (an opaque origin, no top navigation, no
// bridge); the page sends it the document's text and takes back only a
// request to scroll the editor to a position.

/** The asset address of `entry` in the plug-in's folder, or null when `entry` would leave that folder. */
export function panelUrl(pluginsDir: string, pluginId: string, entry: string): string | null {
  const parts = entry.split('/');
  const leaves = entry.startsWith('/') || parts.some((p) => p === '..' || p === '.' || p === '' || p.includes('\\'));
  if (leaves || pluginId.includes('/') || pluginId === '..' || pluginId === '.' || pluginId === '') return null;
  const path = `${pluginsDir.replace(/\/+$/, '')}/${pluginId}/${entry}`;
  return `asset://localhost/${encodeURIComponent(path)}`;
}

/** What the page sends a panel: the active document's text. */
export interface PanelDocumentMessage {
  type: 'kestrane:document';
  text: string;
}

/** A character position the panel asks the editor to scroll to, or null for anything else it sends. */
export function navigationRequest(data: unknown): number | null {
  if (typeof data !== 'object' || data === null) return null;
  const { type, position } = data as { type?: unknown; position?: unknown };
  if (type !== 'kestrane:navigate' || typeof position !== 'number') return null;
  if (!Number.isInteger(position) || position < 0) return null;
  return position;
}

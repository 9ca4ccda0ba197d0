// A plug-in's page (a side panel or the editor of a kind of file): where it
// is loaded from, and the narrow channel between it and the page. The page lives in a frame
// sandboxed to "allow-scripts" (an opaque origin, no top navigation, no
// bridge); the page sends it the document's text and takes back only a
// request to scroll the editor to a position (a panel) or the file's new
// text (a file handler).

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

/** The longest text a file handler's page may hand back (UTF-16 code units). */
export const MAX_HANDLER_TEXT = 32 * 1024 * 1024;

/** The new text of the file that a file handler's page sends, or null for anything else. */
export function editRequest(data: unknown): string | null {
  if (typeof data !== 'object' || data === null) return null;
  const { type, text } = data as { type?: unknown; text?: unknown };
  if (type !== 'kestrane:setText' || typeof text !== 'string' || text.length > MAX_HANDLER_TEXT) return null;
  return text;
}

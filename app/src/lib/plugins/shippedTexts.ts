// The plug-ins that ship with the program speak the interface's language:
// their names and descriptions come from the translation tables, while a
// plug-in of the writer's own keeps the words of its manifest.
import type { MessageKey } from '../i18n/en';

const SHIPPED: Record<string, { name: MessageKey; description: MessageKey }> = {
  canvas: { name: 'plugins.shipped.canvas.name', description: 'plugins.shipped.canvas.description' },
  kanban: { name: 'plugins.shipped.kanban.name', description: 'plugins.shipped.kanban.description' },
  mindmap: { name: 'plugins.shipped.mindmap.name', description: 'plugins.shipped.mindmap.description' },
};

/** The table key of a shipped plug-in's name or description; null for any other plug-in. */
export function shippedTextKey(pluginId: string, field: 'name' | 'description'): MessageKey | null {
  return Object.hasOwn(SHIPPED, pluginId) ? SHIPPED[pluginId][field] : null;
}

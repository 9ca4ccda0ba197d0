// Whether the mind map is open; the root draws the overlay while it is.
class MindmapState {
  open = $state(false);
}

export const mindmap = new MindmapState();

/** "toggle-mindmap" */
export function toggleMindmap(): void {
  mindmap.open = !mindmap.open;
}

export function closeMindmap(): void {
  mindmap.open = false;
}

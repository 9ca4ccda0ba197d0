// What the cards of a canvas share with their board.

import { getContext, setContext } from 'svelte';

export class CanvasShared {
  /** The group a dragged card would fall into. */
  highlightedGroup = $state<string | null>(null);

  constructor(
    /** Saves the board as the graph shows it now. */
    readonly commit: () => void,
    readonly readOnly: boolean,
    /** The canvas file's path, against which relative note paths are read. */
    readonly canvasPath: () => string,
  ) {}
}

const KEY = Symbol('canvas');

export function provideCanvas(shared: CanvasShared): void {
  setContext(KEY, shared);
}

export function canvasShared(): CanvasShared {
  return getContext<CanvasShared>(KEY);
}

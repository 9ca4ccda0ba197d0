// The settings of one editor view, given when it is built (EditorSession's
// `settings`) and read by its extensions through the `editorSettings` facet:
// two editors never decide each other's.
import { Facet, type EditorState } from '@codemirror/state';
import { labelledItems, type SlashItem } from './slash/items';
import { openWithSystem } from './nativeDialogs';

export interface EditorSettings {
  /** The project folder: pictures are stored below it and named from it; empty outside a project. */
  imageBaseDir: string;
  /** Whether live preview draws pictures in place of their Markdown. */
  renderImages: boolean;
  /** The slash menu's items in the interface's language, asked each time the menu filters. */
  slashItems: () => readonly SlashItem[];
  /** How links and web images leave the editor: the shell's system opener. */
  openExternal: (url: string) => Promise<void> | void;
}

const unlabelledItems = labelledItems(null);

const DEFAULT_SETTINGS: EditorSettings = {
  imageBaseDir: '',
  renderImages: true,
  slashItems: () => unlabelledItems,
  openExternal: openWithSystem,
};

/** An editor's settings: each given value over the defaults, the last given first. */
export const editorSettings = Facet.define<Partial<EditorSettings>, EditorSettings>({
  combine: (values) => Object.assign({}, DEFAULT_SETTINGS, ...values) as EditorSettings,
});

export function imageBaseDir(state: EditorState): string {
  return state.facet(editorSettings).imageBaseDir;
}
export function rendersImages(state: EditorState): boolean {
  return state.facet(editorSettings).renderImages;
}
export function slashItems(state: EditorState): readonly SlashItem[] {
  return state.facet(editorSettings).slashItems();
}
/**
 * The path of the file an editor shows, asked when it is needed (a rename
 * keeps the view): its pictures are named relative to its folder.
 */
export const documentPath = Facet.define<() => string, () => string>({
  combine: (values) => values[0] ?? (() => ''),
});

/** The folder of the file an editor shows; empty when it has none. */
export function documentFolder(state: EditorState): string {
  const path = state.facet(documentPath)();
  const slash = path.lastIndexOf('/');
  return slash > 0 ? path.slice(0, slash) : slash === 0 ? '/' : '';
}
export async function openExternally(state: EditorState, url: string): Promise<void> {
  try {
    await state.facet(editorSettings).openExternal(url);
  } catch (error) {
    console.error('[editor] shell.open failed:', error);
  }
}

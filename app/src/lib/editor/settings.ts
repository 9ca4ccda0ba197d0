// Page-wide editor settings: the last editor that loaded a document decides
// them, and every extension reads them when it builds or handles input.
import { Facet, type EditorState } from '@codemirror/state';
import { labelledItems, type SlashItem, type SlashLabels } from './slash/items';
import { openWithSystem } from './nativeDialogs';

let imageBaseDir = '';
let renderImages = true;
let slashItems: SlashItem[] = labelledItems(null);
let openExternal: (url: string) => Promise<void> | void = openWithSystem;

export function setImageBaseDir(dir: string): void {
  imageBaseDir = dir;
}
export function getImageBaseDir(): string {
  return imageBaseDir;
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
export function setRenderImages(on: boolean): void {
  renderImages = on;
}
export function getRenderImages(): boolean {
  return renderImages;
}
export function setSlashMenuLabels(labels: SlashLabels): void {
  slashItems = labelledItems(labels);
}
export function getSlashItems(): SlashItem[] {
  return slashItems;
}
/** How links and web images leave the editor: the shell's system opener. */
export function setExternalOpener(open: (url: string) => Promise<void> | void): void {
  openExternal = open;
}
export async function openExternally(url: string): Promise<void> {
  try {
    await openExternal(url);
  } catch (error) {
    console.error('[editor] shell.open failed:', error);
  }
}

// Pictures in place of image lines. The line the cursor reached by keyboard
// shows its source; a click on a picture keeps it drawn.
import { syntaxTree } from '@codemirror/language';
import { StateEffect, StateField, type EditorState, type Range, type Transaction } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet } from '@codemirror/view';
import { t } from '../../i18n';
import { commands } from '../../ipc/bindings';
import { compositionEnded, isComposing } from '../composition';
import { imageCache, imagePathCandidates, isRemoteSource } from '../imageCache';
import { imageTypeOf } from '../../files/imageTypes';
import { onFilesWritten } from '../writtenFiles';
import { documentFolder, imageBaseDir } from '../settings';
import { openImageMenu } from './imageMenu';

function lineHasImage(state: EditorState, lineNo: number): boolean {
  const line = state.doc.line(lineNo);
  let found = false;
  syntaxTree(state).iterate({
    from: line.from,
    to: line.to,
    enter(n) {
      if (n.name === 'Image') found = true;
      return !found;
    },
  });
  return found;
}

function treeChanged(tr: Transaction): boolean {
  return syntaxTree(tr.startState) !== syntaxTree(tr.state);
}

function revealedLineOf(state: EditorState): number | null {
  const n = state.doc.lineAt(state.selection.main.head).number;
  return lineHasImage(state, n) ? n : null;
}

export const revealedImageLine = StateField.define<number | null>({
  create: revealedLineOf,
  update(value, tr) {
    if (!tr.docChanged && !tr.selection && !treeChanged(tr)) return value;
    if (!tr.docChanged && tr.isUserEvent('select.pointer')) return value;
    return revealedLineOf(tr.state);
  },
});

export interface ImageRef {
  lineFrom: number;
  lineTo: number;
  src: string;
  alt: string;
}

/** The first image of each line that holds one, except the revealed line. */
export function imageLines(state: EditorState, revealed: number | null): ImageRef[] {
  const out: ImageRef[] = [];
  let lastLine = -1;
  syntaxTree(state).iterate({
    enter(n) {
      if (n.name !== 'Image') return;
      const line = state.doc.lineAt(n.from);
      if (line.number === revealed || line.number === lastLine) return false;
      const url = n.node.getChild('URL');
      const src = url ? state.sliceDoc(url.from, url.to) : '';
      const text = state.sliceDoc(n.from, n.to);
      const close = text.indexOf(']');
      const alt = close > 2 ? text.slice(2, close) : '';
      if (src !== '') {
        out.push({ lineFrom: line.from, lineTo: line.to, src, alt });
        lastLine = line.number;
      }
      return false;
    },
  });
  return out;
}

/** A picture to show: its address, and the local file it was read from (null for a remote one). */
export interface ResolvedImage {
  uri: string;
  path: string | null;
}

/** Reads a local picture from the first place it is found (see imagePathCandidates). */
export async function resolveImageSource(
  src: string,
  projectDir: string,
  documentDir = '',
  read: (path: string) => ReturnType<typeof commands.readImageDataUri> = (path) => commands.readImageDataUri(path),
): Promise<ResolvedImage> {
  if (isRemoteSource(src)) return { uri: src, path: null };
  let failure = '';
  for (const path of imagePathCandidates(projectDir, documentDir, src)) {
    const cached = imageCache.get(path);
    if (cached) return { uri: cached, path };
    const answer = await read(path);
    if (answer.status === 'ok') {
      imageCache.set(path, answer.data);
      return { uri: answer.data, path };
    }
    failure ||= answer.error;
  }
  throw new Error(failure || `Image not found: ${src}`);
}

/** Draws every picture of the editor anew: files behind them changed on disk. */
export const redrawPictures = StateEffect.define<null>();

/** How many times the pictures were drawn anew; a widget of an earlier round is drawn again. */
const pictureRound = StateField.define<number>({
  create: () => 0,
  update: (round, tr) => (tr.effects.some((effect) => effect.is(redrawPictures)) ? round + 1 : round),
});

const roundOf = (state: EditorState): number => state.field(pictureRound, false) ?? 0;

/**
 * The pictures among files written under the editor (all of them when which
 * is not known) are read again from their files, not from the copies read
 * before. Answers which ones, or false when none is a picture.
 */
export function forgetWrittenPictures(
  paths: readonly string[] | null,
  cache = imageCache,
): readonly string[] | null | false {
  const pictures = paths && paths.filter((path) => imageTypeOf(path) !== null);
  if (pictures !== null && pictures.length === 0) return false;
  cache.forget(pictures);
  return pictures;
}

/** The editor's pictures follow the files a restore or a sync wrote under them. */
export const pictureRedraws = [
  pictureRound,
  ViewPlugin.define((view) => ({
    destroy: onFilesWritten((paths) => {
      if (forgetWrittenPictures(paths) !== false) view.dispatch({ effects: redrawPictures.of(null) });
    }),
  })),
];

export class ImageWidget extends WidgetType {
  constructor(
    readonly src: string,
    readonly alt: string,
    readonly round = 0,
  ) {
    super();
  }
  eq(other: ImageWidget): boolean {
    return other.src === this.src && other.alt === this.alt && other.round === this.round;
  }
  get estimatedHeight(): number {
    return 200;
  }
  toDOM(view: EditorView): HTMLElement {
    const box = document.createElement('div');
    box.className = 'cm-kestrane-image-widget';
    const fail = () => {
      box.replaceChildren();
      const err = document.createElement('div');
      err.className = 'cm-kestrane-image-error';
      err.textContent = t('editor.imageNotFound', { path: this.src });
      box.append(err);
      view.requestMeasure();
    };
    const img = document.createElement('img');
    img.alt = this.alt;
    img.addEventListener('load', () => view.requestMeasure());
    img.addEventListener('error', fail);
    box.append(img);
    if (this.alt) {
      const cap = document.createElement('div');
      cap.className = 'cm-kestrane-image-alt';
      cap.textContent = this.alt;
      box.append(cap);
    }
    let localPath: string | null = null;
    resolveImageSource(this.src, imageBaseDir(view.state), documentFolder(view.state)).then(({ uri, path }) => {
      localPath = path;
      img.src = uri;
    }, fail);
    box.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      openImageMenu(view, view.posAtDOM(box), this.src, e.clientX, e.clientY, localPath);
    });
    return box;
  }
  ignoreEvent(e: Event): boolean {
    return e.type !== 'mousedown';
  }
}

function buildImageWidgets(state: EditorState): DecorationSet {
  const revealed = state.field(revealedImageLine, false) ?? null;
  const out: Range<Decoration>[] = imageLines(state, revealed).map((r) =>
    Decoration.replace({ widget: new ImageWidget(r.src, r.alt, roundOf(state)), block: true }).range(
      r.lineFrom,
      r.lineTo,
    ),
  );
  return Decoration.set(out);
}

export const imageWidgets = StateField.define<DecorationSet>({
  create: buildImageWidgets,
  update(value, tr) {
    const revealChanged = tr.startState.field(revealedImageLine, false) !== tr.state.field(revealedImageLine, false);
    if (isComposing(tr.state)) return value.map(tr.changes);
    const redrawn = roundOf(tr.startState) !== roundOf(tr.state);
    if (tr.docChanged || treeChanged(tr) || revealChanged || redrawn || compositionEnded(tr.startState, tr.state))
      return buildImageWidgets(tr.state);
    return value;
  },
  provide: (f) => EditorView.decorations.from(f),
});

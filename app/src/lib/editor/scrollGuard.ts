// Right after a long jump (scroll-bar drag, go-to-line) line heights are
// still estimates; the first click or cursor move must not throw the view to
// another place when they are measured.
import { EditorView, ViewPlugin } from '@codemirror/view';

const SETTLE_MS = 150;

class ScrollGuard {
  pending = false;
  locked = false;
  lastTop = 0;
  guardTop = 0;
  guardPos: number | null = null;
  guardActive = false;
  private settle: ReturnType<typeof setTimeout> | undefined;

  constructor(readonly view: EditorView) {
    // Read in the editor's measure, not here: reading it while the view is
    // being built would lay the whole page out before its first frame.
    view.requestMeasure({ read: () => (this.lastTop = view.scrollDOM.scrollTop) });
    view.scrollDOM.addEventListener('scroll', this.onScroll);
    view.contentDOM.addEventListener('mousedown', this.onPress, true);
  }

  private unlockAfterFrames(n: number) {
    const step = (left: number) => requestAnimationFrame(() => (left <= 1 ? (this.locked = false) : step(left - 1)));
    step(n);
  }

  onScroll = () => {
    const dom = this.view.scrollDOM;
    const top = dom.scrollTop;
    const height = dom.clientHeight;
    if (this.guardActive && this.pending && Math.abs(top - this.guardTop) > height) {
      dom.scrollTop = this.guardTop;
      this.guardActive = false;
      this.pending = false;
      this.locked = true;
      const pos = this.guardPos;
      if (pos !== null) this.view.dispatch({ selection: { anchor: Math.min(pos, this.view.state.doc.length) } });
      this.unlockAfterFrames(2);
      return;
    }
    this.guardActive = false;
    if (this.locked) return;
    if (Math.abs(top - this.lastTop) > height / 2) {
      this.pending = true;
      this.view.requestMeasure();
    }
    this.lastTop = top;
    clearTimeout(this.settle);
    this.settle = setTimeout(() => {
      this.pending = false;
      this.view.requestMeasure();
    }, SETTLE_MS);
  };

  onPress = (e: MouseEvent) => {
    if (!this.pending || e.button !== 0) return;
    this.guardActive = true;
    this.guardTop = this.view.scrollDOM.scrollTop;
    this.guardPos = this.view.posAtCoords({ x: e.clientX, y: e.clientY });
  };

  /** Swallows a scroll-into-view for a cursor already on screen while heights settle. */
  swallowScroll(pos: number): boolean {
    if (!this.pending) return false;
    const { from, to } = this.view.viewport;
    if (pos < from || pos > to) return false;
    this.pending = false;
    this.locked = true;
    this.unlockAfterFrames(1);
    return true;
  }

  destroy() {
    clearTimeout(this.settle);
    this.view.scrollDOM.removeEventListener('scroll', this.onScroll);
    this.view.contentDOM.removeEventListener('mousedown', this.onPress, true);
  }
}

const guardPlugin = ViewPlugin.fromClass(ScrollGuard);

export const scrollGuard = [
  guardPlugin,
  EditorView.scrollHandler.of((view, range) => {
    const guard = view.plugin(guardPlugin);
    return guard ? guard.swallowScroll(range.head) : false;
  }),
];

import { describe as group, expect, it } from 'vitest';
import { EditorSelection } from '@codemirror/state';
import {
  ImageWidget,
  forgetWrittenPictures,
  imageLines,
  imageWidgets,
  pictureRedraws,
  redrawPictures,
  resolveImageSource,
  revealedImageLine,
} from './images';
import { captionRange, deleteImage, replaceImageTarget, uploadPath } from './imageEdit';
import { describe, mdState } from '../testing';
import { ImageCache } from '../imageCache';

const doc = 'intro\n![one](a.png) and text\n\n![](b.png)\n![x]()\n';

group('image lines', () => {
  it('replaces each image line except the revealed one, and skips empty sources', () => {
    const state = mdState(`‸${doc}`, [revealedImageLine, imageWidgets]);
    expect(state.field(revealedImageLine)).toBeNull();
    expect(describe(state, state.field(imageWidgets))).toEqual([
      { text: '![one](a.png) and text', kind: 'ImageWidget' },
      { text: '![](b.png)', kind: 'ImageWidget' },
    ]);
  });

  it('reveals the line the keyboard moves to, but a pointer selection keeps the old value', () => {
    let state = mdState(`‸${doc}`, [revealedImageLine, imageWidgets]);
    state = state.update({ selection: EditorSelection.cursor(8), userEvent: 'select' }).state;
    expect(state.field(revealedImageLine)).toBe(2);
    expect(imageLines(state, 2).map((r) => r.src)).toEqual(['b.png']);
    state = state.update({ selection: EditorSelection.cursor(30), userEvent: 'select.pointer' }).state;
    expect(state.field(revealedImageLine)).toBe(2);
  });

  it('draws every picture anew when the files behind them changed, and only then', () => {
    const widgets = (s: typeof state) => {
      const found: ImageWidget[] = [];
      s.field(imageWidgets).between(0, s.doc.length, (_from, _to, deco) => void found.push(deco.spec.widget));
      return found;
    };
    let state = mdState(`‸${doc}`, [revealedImageLine, imageWidgets, pictureRedraws]);
    const before = widgets(state);
    state = state.update({ selection: EditorSelection.cursor(1) }).state;
    expect(widgets(state).every((widget, i) => widget.eq(before[i]))).toBe(true);
    state = state.update({ effects: redrawPictures.of(null) }).state;
    const after = widgets(state);
    expect(after.map((widget) => widget.src)).toEqual(['a.png', 'b.png']);
    expect(after.some((widget, i) => widget.eq(before[i]))).toBe(false);
  });
});

group('image edits', () => {
  it('deletes only the image when the line holds other text', () => {
    const state = mdState('a\n![one](a.png) and text\nb');
    expect(state.update(deleteImage(state, 3)).state.doc.toString()).toBe('a\n and text\nb');
    const alone = mdState('a\n![one](a.png)\nb');
    expect(alone.update(deleteImage(alone, 3)).state.doc.toString()).toBe('a\nb');
    const last = mdState('a\n![one](a.png)');
    expect(last.update(deleteImage(last, 3)).state.doc.toString()).toBe('a');
  });

  it('selects the caption and replaces the target', () => {
    const state = mdState('x ![cap](p.png "t") y');
    expect(captionRange(state, 0)).toEqual({ from: 4, to: 7 });
    expect(state.update(replaceImageTarget(state, 0, 'https://h/i.png')).state.doc.toString()).toBe(
      'x ![cap](https://h/i.png "t") y',
    );
    expect(uploadPath('/p', './img/a.png')).toBe('/p/img/a.png');
    expect(uploadPath('/p', '/abs/a.png')).toBe('/abs/a.png');
  });
});

group('ImageCache', () => {
  it('expires after 30 s and evicts the oldest insertion when full', () => {
    let t = 0;
    const cache = new ImageCache(() => t);
    cache.set('a', 'A');
    t = 30_000;
    expect(cache.get('a')).toBe('A');
    t = 30_001;
    expect(cache.get('a')).toBeUndefined();
    for (let i = 0; i < 65; i++) cache.set(`k${i}`, String(i));
    expect(cache.get('k0')).toBeUndefined();
    expect(cache.get('k1')).toBe('1');
    expect(cache.get('k64')).toBe('64');
  });

  it('forgets the pictures among files written under it, or all of them when which is not known', () => {
    const cache = new ImageCache(() => 0);
    const fill = () => ['/p/a.png', '/p/b.png'].forEach((path) => cache.set(path, path));
    const kept = () => ['/p/a.png', '/p/b.png'].map((path) => cache.get(path) ?? null);
    fill();
    expect(forgetWrittenPictures(['/p/a.md', '/p/notes.txt'], cache)).toBe(false);
    expect(kept()).toEqual(['/p/a.png', '/p/b.png']);
    expect(forgetWrittenPictures(['/p/a.md', '/p/a.png', '/p/c.PNG'], cache)).toEqual(['/p/a.png', '/p/c.PNG']);
    expect(kept()).toEqual([null, '/p/b.png']);
    fill();
    expect(forgetWrittenPictures(null, cache)).toBeNull();
    expect(kept()).toEqual([null, null]);
  });
});

group('where a local picture is read from', () => {
  it('takes the first place that reads and names it; reports the first failure when none does', async () => {
    const asked: string[] = [];
    const read = async (path: string) => {
      asked.push(path);
      return path === '/书/.kestrane/images/p.png'
        ? ({ status: 'ok', data: 'data:image/png;base64,AA==' } as const)
        : ({ status: 'error', error: `File not found: ${path}` } as const);
    };
    expect(await resolveImageSource('.kestrane/images/p.png', '/书', '/书/卷一', read)).toEqual({
      uri: 'data:image/png;base64,AA==',
      path: '/书/.kestrane/images/p.png',
    });
    expect(asked).toEqual(['/书/卷一/.kestrane/images/p.png', '/书/.kestrane/images/p.png']);
    await expect(resolveImageSource('gone.png', '/书', '/书/卷一', read)).rejects.toThrow(
      'File not found: /书/卷一/gone.png',
    );
    expect(await resolveImageSource('https://x/y.png', '/书', '/书', read)).toEqual({
      uri: 'https://x/y.png',
      path: null,
    });
  });
});

import { afterEach, describe, expect, it } from 'vitest';

import { takeDrop, takeDropsOn } from './dropTargets';

describe('drop targets', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('hand a drop to the part under its point, or to none', () => {
    document.body.innerHTML = '<div id="area"><span id="inner">x</span></div><p id="other">y</p>';
    const area = document.getElementById('area')!;
    const taken: (readonly string[])[] = [];
    // The area takes pictures and leaves the rest to the window.
    const release = takeDropsOn(area, (paths) => {
      taken.push(paths);
      return paths.filter((path) => !path.endsWith('.png'));
    });
    // The page's geometry: the point is over the area's child, then over another element.
    const at = (id: string) =>
      ({ ...document, elementFromPoint: () => document.getElementById(id) }) as unknown as Document;
    expect(takeDrop(['/a.png'], { x: 1, y: 1 }, at('inner'))).toEqual([]);
    expect(takeDrop(['/a2.png', '/n.md'], { x: 1, y: 1 }, at('inner'))).toEqual(['/n.md']);
    expect(takeDrop(['/b.png'], { x: 1, y: 1 }, at('other'))).toEqual(['/b.png']);
    expect(takeDrop(['/c.png'], undefined, at('inner'))).toEqual(['/c.png']);
    release();
    expect(takeDrop(['/d.png'], { x: 1, y: 1 }, at('inner'))).toEqual(['/d.png']);
    expect(taken).toEqual([['/a.png'], ['/a2.png', '/n.md']]);
  });
});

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
    const release = takeDropsOn(area, (paths) => taken.push(paths));
    // The page's geometry: the point is over the area's child, then over another element.
    const at = (id: string) => ({ ...document, elementFromPoint: () => document.getElementById(id) }) as unknown as Document;
    expect(takeDrop(['/a.png'], { x: 1, y: 1 }, at('inner'))).toBe(true);
    expect(takeDrop(['/b.png'], { x: 1, y: 1 }, at('other'))).toBe(false);
    expect(takeDrop(['/c.png'], undefined, at('inner'))).toBe(false);
    release();
    expect(takeDrop(['/d.png'], { x: 1, y: 1 }, at('inner'))).toBe(false);
    expect(taken).toEqual([['/a.png']]);
  });
});

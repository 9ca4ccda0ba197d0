// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { pictureCandidates, readFirstFound, storedPictureLink } from './pictureLinks';

describe('where a picture link of a chapter points', () => {
  it.each([
    ['a chapter at the top: its folder is the project', '/书', '/书', 'img/a.png', ['/书/img/a.png']],
    [
      'relative to the chapter; from the project only what stays inside it',
      '/书',
      '/书/第一卷',
      '../images/灯塔.png',
      ['/书/images/灯塔.png'],
    ],
    [
      'a link the editor writes now, from a chapter in a folder',
      '/书',
      '/书/第一卷',
      '../.kestrane/images/paste-1.png',
      ['/书/.kestrane/images/paste-1.png'],
    ],
    [
      "an older project-relative link: the chapter's folder, then the project's",
      '/书',
      '/书/第一卷',
      '.kestrane/images/paste-1.png',
      ['/书/第一卷/.kestrane/images/paste-1.png', '/书/.kestrane/images/paste-1.png'],
    ],
    ['two folders deep', '/书/', '/书/卷/部', '../../.kestrane/images/x.png', ['/书/.kestrane/images/x.png']],
    [
      'percent escapes decoded as a second form',
      '/书',
      '/书',
      './images/%E7%81%AF%20x.png',
      ['/书/images/%E7%81%AF%20x.png', '/书/images/灯 x.png'],
    ],
    [
      'every escape decoded, a "#", "?" or "%" of a name too',
      '/书',
      '/书',
      '%231/why%3F%2025%25.png',
      ['/书/%231/why%3F%2025%25.png', '/书/#1/why? 25%.png'],
    ],
    ['an absolute path and angle brackets', '/书', '/书/卷', '</pics/a b.png>', ['/pics/a b.png']],
    ['a lone file outside a project', '', '/home/a', 'p.png', ['/home/a/p.png']],
    ['a stray percent sign, no folders', '', '', 'a%zz.png', ['a%zz.png']],
  ])('%s', (_case, project, folder, target, expected) => {
    expect(pictureCandidates(project, folder, target)).toEqual(expected);
  });

  it.each([
    ['a chapter at the top', '/书', '/书', '.kestrane/images/p.png'],
    ['a chapter in a volume', '/书', '/书/第一卷', '../.kestrane/images/p.png'],
    ['two folders deep, the project with a trailing slash', '/书/', '/书/卷/部/', '../../.kestrane/images/p.png'],
    ['a project at the root', '/', '/卷', '../.kestrane/images/p.png'],
    ['a chapter outside the project', '/书', '/别处', '.kestrane/images/p.png'],
    ['a folder that only starts like the project', '/书', '/书二/卷', '.kestrane/images/p.png'],
  ])('the editor links a stored picture from %s', (_case, project, folder, link) => {
    expect(storedPictureLink(project, folder, 'p.png')).toBe(link);
    // And the link leads back to the stored picture by the rule that reads it.
    if (link.startsWith('../') || folder.replace(/\/$/, '') === project.replace(/\/$/, ''))
      expect(pictureCandidates(project, folder, link)[0]).toBe(`${project.replace(/\/$/, '')}/.kestrane/images/p.png`);
  });

  it('reads the first place that has the picture, else reports the first failure', async () => {
    const asked: string[] = [];
    const read = async (path: string) => {
      asked.push(path);
      return path === '/b'
        ? ({ status: 'ok', data: 7 } as const)
        : ({ status: 'error', error: `missing ${path}` } as const);
    };
    expect(await readFirstFound(['/a', '/b', '/c'], read)).toEqual({ path: '/b', data: 7 });
    expect(asked).toEqual(['/a', '/b']);
    await expect(readFirstFound(['/a', '/c'], read)).rejects.toThrow('missing /a');
  });
});

// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { linkDestinations, placesToLook, relinkedText, type ChapterMove } from './movedLinks';
import { pictureCandidates } from './pictureLinks';

/** The project as it is after the move: these paths hold something. */
function project(...paths: string[]): (path: string) => boolean {
  const there = new Set<string>();
  for (const path of paths) {
    const parts = path.split('/');
    for (let i = 2; i <= parts.length; i++) there.add(parts.slice(0, i).join('/'));
  }
  return (path) => there.has(path);
}

const FILES = ['/p/images/灯塔.png', '/p/.kestrane/images/paste-1.png', '/p/notes/x.md', '/outside.png'];

describe('a moved chapter keeps its links leading where they led', () => {
  // 第一卷/ch.md goes to 第二卷/上/; a picture stays beside it in 第一卷.
  const move: ChapterMove = {
    projectDir: '/p',
    oldDir: '/p/第一卷',
    newDir: '/p/第二卷/上',
    moved: { from: '/p/第一卷/ch.md', to: '/p/第二卷/上/ch.md' },
  };
  const exists = project(...FILES, '/p/第一卷/beside.png', '/p/第一卷/my pic.png', '/p/第二卷/上/ch.md');

  it.each([
    ['a picture named from the chapter', '![灯塔](../images/灯塔.png)', '![灯塔](../../images/灯塔.png)'],
    [
      'a pasted picture, its title kept',
      '![p](../.kestrane/images/paste-1.png "雾")',
      '![p](../../.kestrane/images/paste-1.png "雾")',
    ],
    ['a picture that was beside the chapter', '![b](./beside.png)', '![b](../../第一卷/beside.png)'],
    ['between angle brackets, a space in it', '![m](<my pic.png>)', '![m](<../../第一卷/my pic.png>)'],
    [
      'written with escapes, the escaped name kept',
      '![e](../images/%E7%81%AF%E5%A1%94.png)',
      '![e](../../images/%E7%81%AF%E5%A1%94.png)',
    ],
    ['a link to a file, its anchor kept', '[n](../notes/x.md#scene)', '[n](../../notes/x.md#scene)'],
    [
      'a link reference definition',
      'See [x][n].\n\n[n]: ../notes/x.md "Notes"\n',
      'See [x][n].\n\n[n]: ../../notes/x.md "Notes"\n',
    ],
    [
      'HTML pictures and links',
      '<img src="../images/灯塔.png" width="40">\n\n<p><a href=\'../notes/x.md\'>x</a></p>\n',
      '<img src="../../images/灯塔.png" width="40">\n\n<p><a href=\'../../notes/x.md\'>x</a></p>\n',
    ],
    ['a link from the project folder, as earlier versions wrote them', '![p](.kestrane/images/paste-1.png)', null],
    [
      'web addresses, anchors and absolute paths',
      '![w](https://x.test/a.png) [t](#top) ![a](/p/images/灯塔.png)',
      null,
    ],
    [
      'code',
      '```\n![c](../images/灯塔.png)\n```\n\n`![c](../images/灯塔.png)`\n\n    ![c](../images/灯塔.png)\n',
      null,
    ],
    ['a link that led nowhere', '![gone](../images/missing.png)', null],
    ['a link out of the project', '![o](../../outside.png)', null],
  ])('%s', (_case, text, expected) => {
    expect(relinkedText(text, move, exists)).toBe(expected ?? text);
  });

  it('looks only where the links may lead, before and after the move', () => {
    const places = placesToLook('![a](../images/灯塔.png) ![w](https://x.test/a.png) `![c](c.png)`', move);
    expect(places).toEqual(['/p/images/灯塔.png', '/p/第二卷/images/灯塔.png']);
  });

  it('gives the text it had back when the chapter moves back', () => {
    const text =
      '![灯塔](../images/灯塔.png)\n![p](../.kestrane/images/paste-1.png)\n![b](beside.png)\n' +
      '<img src="../images/灯塔.png">\n[n](../notes/x.md#s)\n![old](.kestrane/images/paste-1.png)\n';
    const there = relinkedText(text, move, exists);
    const back: ChapterMove = {
      projectDir: '/p',
      oldDir: '/p/第二卷/上',
      newDir: '/p/第一卷',
      moved: { from: '/p/第二卷/上/ch.md', to: '/p/第一卷/ch.md' },
    };
    expect(relinkedText(there, back, project(...FILES, '/p/第一卷/beside.png', '/p/第一卷/ch.md'))).toBe(text);
  });
});

describe('a folder of chapters that moved or was renamed', () => {
  it('keeps the links to what moved along, and leads the others from the new place', () => {
    const move: ChapterMove = {
      projectDir: '/p',
      oldDir: '/p/第一卷',
      newDir: '/p/上部/第一卷',
      moved: { from: '/p/第一卷', to: '/p/上部/第一卷' },
    };
    const exists = project(...FILES, '/p/上部/第一卷/beside.png', '/p/上部/第一卷/ch.md');
    expect(relinkedText('![b](beside.png) ![l](../images/灯塔.png)', move, exists)).toBe(
      '![b](beside.png) ![l](../../images/灯塔.png)',
    );
  });

  it('writes a name with a space so the link stays one, and the rule of pictures still finds it', () => {
    const move: ChapterMove = {
      projectDir: '/p',
      oldDir: '/p/Part One',
      newDir: '/p',
      moved: { from: '/p/Part One/ch.md', to: '/p/ch.md' },
    };
    const moved = relinkedText('![b](beside.png)', move, project('/p/Part One/beside.png', '/p/ch.md'));
    expect(moved).toBe('![b](Part%20One/beside.png)');
    expect(pictureCandidates('/p', '/p', linkDestinations(moved)[0].text)).toContain('/p/Part One/beside.png');
  });

  it('leads a link through the renamed folder to the same file', () => {
    const move: ChapterMove = {
      projectDir: '/p',
      oldDir: '/p/第一卷',
      newDir: '/p/卷一',
      moved: { from: '/p/第一卷', to: '/p/卷一' },
    };
    const exists = project('/p/卷一/beside.png', '/p/卷一/ch.md');
    expect(relinkedText('![b](../第一卷/beside.png) ![c](beside.png)', move, exists)).toBe(
      '![b](beside.png) ![c](beside.png)',
    );
  });
});

describe('names a writer gives folders, and links in every form', () => {
  const names = ['Part One', '100% done', '#1', 'Why?', 'a (1)', '[x]', '雾 港', '😀', '.notes', 'a,b;c&d', "it's"];
  // Each name: a chapter beside its pictures moves up into the project's folder, and another moves down beside them.
  it.each(names)('a link past the folder "%s" leads to the same picture by the rule that reads it', (name) => {
    const folder = `/p/${name}`;
    const up: ChapterMove = {
      projectDir: '/p',
      oldDir: folder,
      newDir: '/p',
      moved: { from: `${folder}/ch.md`, to: '/p/ch.md' },
    };
    const down: ChapterMove = {
      projectDir: '/p',
      oldDir: '/p',
      newDir: folder,
      moved: { from: '/p/ch.md', to: `${folder}/ch.md` },
    };
    const text =
      '![a](pic.png) ![b](<pic.png>) ![c](50%25.png) <img src="pic.png"> <img src=\'pic.png\'> <img src=pic.png>';
    const upExists = project(`${folder}/pic.png`, `${folder}/50%25.png`, '/p/ch.md');
    const moved = relinkedText(text, up, upExists);
    const targets = [1, 2, 3, 4, 5, 6].map((i) => (i === 3 ? `${folder}/50%25.png` : `${folder}/pic.png`));
    expect(linkDestinations(moved).map((d) => pictureCandidates('/p', '/p', d.text).find(upExists))).toEqual(targets);
    // And a chapter of the project's folder that goes down beside the pictures.
    const downExists = project(`${folder}/ch.md`, '/p/images/x y.png');
    const there = relinkedText('![a](images/x%20y.png) ![b](<images/x y.png>)', down, downExists);
    expect(linkDestinations(there).map((d) => pictureCandidates('/p', folder, d.text).find(downExists))).toEqual([
      '/p/images/x y.png',
      '/p/images/x y.png',
    ]);
  });

  const move: ChapterMove = {
    projectDir: '/p',
    oldDir: '/p/a',
    newDir: '/p',
    moved: { from: '/p/a/ch.md', to: '/p/ch.md' },
  };
  const exists = project('/p/a/pic.png', '/p/a/b c.png', '/p/a/imgs/x.png', '/p/ch.md');
  it.each([
    [
      'the pictures of a srcset, each before its size',
      '<img src="pic.png" srcset="pic.png 1x, b%20c.png 2x">',
      '<img src="a/pic.png" srcset="a/pic.png 1x, a/b%20c.png 2x">',
    ],
    [
      "an attribute inside another attribute's value is text",
      '<a title="see src=pic.png" href="pic.png">x</a>',
      '<a title="see src=pic.png" href="a/pic.png">x</a>',
    ],
    ['links to folders keep their slash', '[d](imgs/) [e](./)', '[d](a/imgs/) [e](a/)'],
    [
      'reference links with titles, nested brackets',
      '![a [b] c](pic.png "t") [a ![b](b%20c.png) c](pic.png)\n\n[r]: <b c.png> \'t\'\n',
      '![a [b] c](a/pic.png "t") [a ![b](a/b%20c.png) c](a/pic.png)\n\n[r]: <a/b c.png> \'t\'\n',
    ],
    [
      'comments, math and front matter stay as written',
      '---\ncover: "![x](pic.png)"\n---\n\nx <!-- ![a](pic.png) --> $[a](pic.png)$\n\n<!--\n<img src="pic.png">\n-->\n',
      null,
    ],
  ])('%s', (_case, text, expected) => {
    expect(relinkedText(text, move, exists)).toBe(expected ?? text);
  });
});

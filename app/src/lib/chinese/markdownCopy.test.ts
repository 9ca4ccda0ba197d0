// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { markdownToHtml, markdownToPlainText } from './markdownCopy';

describe('markdownToHtml', () => {
  it('keeps the document’s structure: headings, lists, quotes, code, tables, rules', () => {
    const markdown = [
      '# Chapter *one*',
      '',
      'Scene',
      '---',
      '',
      '- one',
      '* two',
      '',
      '3. three',
      '4. four',
      '   - nested',
      '- [x] done',
      '',
      '> said **so**',
      '> again',
      '',
      '```js',
      'if (a < b) {}',
      '```',
      '',
      '| left | mid | right | none |',
      '|:-----|:---:|------:|------|',
      '| `a<b` | | 3 |',
      '',
      '***',
    ].join('\n');
    expect(markdownToHtml(markdown).split('\n')).toEqual([
      '<h1>Chapter <em>one</em></h1>',
      '<h2>Scene</h2>',
      '<ul>',
      '<li>one</li>',
      '</ul>',
      '<ul>',
      '<li>two</li>',
      '</ul>',
      '<ol start="3">',
      '<li>three</li>',
      '<li>four',
      '<ul>',
      '<li>nested</li>',
      '</ul>',
      '</li>',
      '</ol>',
      '<ul>',
      '<li>[x] done</li>',
      '</ul>',
      '<blockquote>',
      '<p>said <strong>so</strong>',
      'again</p>',
      '</blockquote>',
      '<pre><code>if (a &lt; b) {}</code></pre>',
      '<table>',
      '<thead>',
      '<tr><th align="left">left</th><th align="center">mid</th><th align="right">right</th><th>none</th></tr>',
      '</thead>',
      '<tbody>',
      '<tr><td align="left"><code>a&lt;b</code></td><td align="center"></td><td align="right">3</td><td></td></tr>',
      '</tbody>',
      '</table>',
      '<hr>',
    ]);
  });

  it.each([
    ['a < b & c', '<p>a &lt; b &amp; c</p>'],
    [
      '***both*** **bold** __bold__ *em* _em_ snake_case_name',
      '<p><em><strong>both</strong></em> <strong>bold</strong> <strong>bold</strong> <em>em</em> <em>em</em> snake_case_name</p>',
    ],
    [
      '~~gone~~ ==marked== `a*b*` `` a`b ``',
      '<p><del>gone</del> <mark>marked</mark> <code>a*b*</code> <code>a`b</code></p>',
    ],
    ['line  \nbreak\nsoft', '<p>line<br>\nbreak\nsoft</p>'],
    ['\\*not em\\* &copy; &#169; &amp;', '<p>*not em* &copy; © &amp;</p>'],
    ['E = $mc^2$', '<p>E = $mc^2$</p>'],
    ['- a\n\n  b\n- c', '<ul>\n<li>\n<p>a</p>\n<p>b</p>\n</li>\n<li>\n<p>c</p>\n</li>\n</ul>'],
    ['Text[^1].\n\n[^1]: A *note*.', '<p>Text[^1].</p>\n<p>[^1]: A <em>note</em>.</p>'],
    ['[site](https://e.org/?a=1&b="2")', '<p><a href="https://e.org/?a=1&amp;b=&quot;2&quot;">site</a></p>'],
    [
      '[*ref*][r] [r] [none]\n\n[R]: https://e.org "The &amp; title"',
      '<p><a href="https://e.org" title="The &amp; title"><em>ref</em></a> <a href="https://e.org" title="The &amp; title">r</a> [none]</p>',
    ],
    [
      '[mail](mailto:a@e.org) [next](chapter-2.md#scene) [host](//e.org/x)',
      '<p><a href="mailto:a@e.org">mail</a> <a href="chapter-2.md#scene">next</a> <a href="//e.org/x">host</a></p>',
    ],
    [
      '<https://e.org> <a@e.org> www.e.org',
      '<p><a href="https://e.org">https://e.org</a> <a href="mailto:a@e.org">a@e.org</a> <a href="http://www.e.org">www.e.org</a></p>',
    ],
    ['![a *cat*](https://e.org/cat.png "Cat")', '<p><img src="https://e.org/cat.png" alt="a cat" title="Cat"></p>'],
  ])('%j', (markdown, html) => {
    expect(markdownToHtml(markdown)).toBe(html);
  });

  // What the manuscript may hold that must not become markup or a live address on the clipboard.
  it.each([
    ['<script>alert(1)</script>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
    ['<style>body { display: none }</style>', '<p>&lt;style&gt;body { display: none }&lt;/style&gt;</p>'],
    ['<iframe src="https://e.org"></iframe>', '<p>&lt;iframe src=&quot;https://e.org&quot;&gt;&lt;/iframe&gt;</p>'],
    [
      '<svg onload="alert(1)"><circle/></svg>',
      '<p>&lt;svg onload=&quot;alert(1)&quot;&gt;&lt;circle/&gt;&lt;/svg&gt;</p>',
    ],
    ['<div\nonclick="alert(1)">hi</div>', '<p>&lt;div<br>\nonclick=&quot;alert(1)&quot;&gt;hi&lt;/div&gt;</p>'],
    ['a <img src=x onerror="alert(1)"> b', '<p>a &lt;img src=x onerror=&quot;alert(1)&quot;&gt; b</p>'],
    [
      'a <b onmouseover="alert(1)">bold</b> <!-- note --> b',
      '<p>a &lt;b onmouseover=&quot;alert(1)&quot;&gt;bold&lt;/b&gt;  b</p>',
    ],
    ['[x](javascript:alert(1))', '<p>x</p>'],
    ['[x](JaVaScRiPt:alert(1))', '<p>x</p>'],
    ['[x](<java\tscript:alert(1)>)', '<p>x</p>'],
    ['[x](<java\nscript:alert(1)>)', '<p>[x](&lt;java\nscript:alert(1)&gt;)</p>'],
    ['[x]( <\u0001javascript:alert(1)>)', '<p>x</p>'],
    ['[x](&#106;avascript:alert(1))', '<p>x</p>'],
    ['[x](&#x6A;avascript&#58;alert(1))', '<p>x</p>'],
    ['[x](java&#9;script:alert(1))', '<p>x</p>'],
    ['[x](javascript&colon;alert(1))', '<p><a href="javascript&amp;colon;alert(1)">x</a></p>'],
    ['[x](vbscript:msgbox(1))', '<p>x</p>'],
    ['[x](data:text/html;base64,PHNjcmlwdD4=)', '<p>x</p>'],
    ['[x](file:///etc/passwd)', '<p>x</p>'],
    ['![x](data:image/png;base64,AAAA)', '<p>x</p>'],
    ['![x](javascript:alert(1))', '<p>x</p>'],
    ['<javascript:alert(1)>', '<p>javascript:alert(1)</p>'],
    ['[x][r]\n\n[r]: javascript:alert(1)', '<p>x</p>'],
    ['[x](https://e.org "a\\" onclick=\\"b")', '<p><a href="https://e.org" title="a&quot; onclick=&quot;b">x</a></p>'],
  ])('%j is copied as harmless text', (markdown, html) => {
    expect(markdownToHtml(markdown)).toBe(html);
  });
  // Pieces of syntax shuffled into many small documents: whatever the parser
  // makes of them, only the listed elements and attributes come out, and no
  // address has another scheme.
  it('never writes an element, attribute or scheme outside the allowed ones', () => {
    const pieces = [
      '<',
      '>',
      '"',
      '&',
      '&#106;',
      '&#x3a;',
      '&colon;',
      'javascript:',
      'JAVA\tSCRIPT:',
      'data:',
      '[',
      ']',
      '(',
      ')',
      '![',
      '*',
      '_',
      '`',
      '~~',
      '$',
      '\\',
      '\n',
      '\n\n',
      ' ',
      '- ',
      '1. ',
      '> ',
      '|',
      '---',
      '```',
      'a',
      'http://e',
      '<img src=x onerror=y>',
      '<script>',
      '<!--',
      '-->',
      '[r]: ',
      '[^1]',
      'www.',
      '@',
      'mailto:',
      '    ',
      '\t',
      '\u0001',
    ];
    const elements = new Set([
      'h1',
      'h2',
      'h3',
      'h4',
      'h5',
      'h6',
      'p',
      'br',
      'hr',
      'blockquote',
      'ul',
      'ol',
      'li',
      'pre',
      'code',
      'table',
      'thead',
      'tbody',
      'tr',
      'th',
      'td',
      'em',
      'strong',
      'del',
      'mark',
      'a',
      'img',
    ]);
    const attributes = new Set(['href', 'src', 'alt', 'title', 'start', 'align']);
    let seed = 1;
    const random = (n: number): number => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % n;
    const faults: string[] = [];
    for (let run = 0; run < 3000; run++) {
      const markdown = Array.from({ length: 1 + random(24) }, () => pieces[random(pieces.length)]).join('');
      const html = markdownToHtml(markdown);
      for (const [tag, name, rest] of html.matchAll(/<\/?([^\s>/]*)([^>]*)>/g)) {
        const known = [...rest.matchAll(/ ([a-z]+)="([^"<>]*)"/g)];
        const addresses = known
          .filter(([, attribute]) => attribute === 'href' || attribute === 'src')
          .map(([, , value]) => value);
        const schemes = addresses.map((value) => {
          const address = value
            .replace(/&quot;/g, '"')
            .replace(/&lt;/g, '<')
            .replace(/&gt;/g, '>')
            .replace(/&amp;/g, '&');
          return (
            /^([a-z][a-z0-9+.-]*):/.exec(address.replace(/[\u0000-\u0020\u007f]/g, '').toLowerCase())?.[1] ?? 'relative'
          );
        });
        const sound =
          elements.has(name) &&
          rest.replace(/ ([a-z]+)="[^"<>]*"/g, '') === '' &&
          known.every(([, attribute]) => attributes.has(attribute)) &&
          schemes.every((scheme) => ['relative', 'http', 'https', 'mailto'].includes(scheme));
        if (!sound) faults.push(`${JSON.stringify(markdown)}: ${tag}`);
      }
    }
    expect(faults).toEqual([]);
  });
});

describe('markdownToPlainText', () => {
  it.each([
    ['## Title', 'Title'],
    ['  - item', '  item'],
    ['\t3. step', '\tstep'],
    ['> quoted\n>tight', 'quoted\ntight'],
    ['***a*** **b** __c__ *d* _e_ ~~f~~ `g`', 'a b c d e f g'],
    ['snake_case_name', 'snake_case_name'],
    ['see [the site](https://e.org)', 'see the site'],
    ['#hashtag', '#hashtag'],
  ])('%j', (markdown, plain) => {
    expect(markdownToPlainText(markdown)).toBe(plain);
  });
});

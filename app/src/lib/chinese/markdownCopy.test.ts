import { describe, expect, it } from 'vitest';

import { markdownToHtml, markdownToPlainText } from './markdownCopy';

describe('markdownToHtml', () => {
  it('opens and closes one list at a time', () => {
    expect(markdownToHtml('- one\n* two\n1. three\nafter').split('\n')).toEqual([
      '<ul>',
      '<li>one</li>',
      '<li>two</li>',
      '</ul>',
      '<ol>',
      '<li>three</li>',
      '</ol>',
      '<p>after</p>',
    ]);
  });

  it.each([
    ['', '<br>'],
    ['   ', '<br>'],
    ['a < b & c', '<p>a < b & c</p>'],
    ['# Top', '<h1>Top</h1>'],
    ['###### Six', '<h6>Six</h6>'],
    ['####### Seven', '<p>####### Seven</p>'],
    ['> said', '<blockquote>said</blockquote>'],
    ['+ last', '<ul>\n<li>last</li>\n</ul>'],
    ['`a*b*` and *c*', '<p><code>a<em>b</em></code> and <em>c</em></p>'],
    ['***both*** **bold** __bold__', '<p><strong><em>both</em></strong> <strong>bold</strong> <strong>bold</strong></p>'],
    ['_em_ snake_case_name ~~gone~~', '<p><em>em</em> snake_case_name <del>gone</del></p>'],
    ['[site](https://e.org/?a=1&b="2")', '<p><a href="https://e.org/?a=1&amp;b=&quot;2&quot;">site</a></p>'],
    ['[run](javascript:alert)', '<p>run</p>'],
  ])('%j', (markdown, html) => {
    expect(markdownToHtml(markdown)).toBe(html);
  });

  it('closes a list left open at the end and on a heading', () => {
    expect(markdownToHtml('1. a\n# H\n2. b')).toBe('<ol>\n<li>a</li>\n</ol>\n<h1>H</h1>\n<ol>\n<li>b</li>\n</ol>');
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

// Markdown to HTML or plain text for the clipboard.
//
// The HTML is built from the parsed document (the editor's own grammar), one
// element per kind of node from a fixed list: headings, paragraphs, quotes,
// lists, code, tables, rules, links, images and the inline marks. The
// manuscript's own markup never reaches the output as markup: raw HTML is
// copied as text, comments are left out, and every address is checked against
// the allowed schemes before it becomes a link or an image.
import type { SyntaxNode } from '@lezer/common';

import { markdownParser } from '../editor/grammar';

// An "_" counts only when it does not touch a word character on its outer side.
const UNDERSCORE = /(?<![\p{L}\p{N}_])_(.+?)_(?![\p{L}\p{N}_])/gu;
const LINK = /\[([^\]]*?)\]\(([^)]*?)\)/g;

/** The schemes a copied address may have; an address without one is relative and kept. */
const ALLOWED_SCHEMES: Record<'link' | 'image', readonly string[]> = {
  link: ['http', 'https', 'mailto'],
  image: ['http', 'https'],
};

// Characters a browser ignores in an address (ASCII white space and controls).
const IGNORED_IN_ADDRESS = /[\u0000-\u0020\u007f]/g;
const SCHEME = /^([a-z][a-z0-9+.-]*):/;

/**
 * The address itself when it may be copied, else null. The scheme is read as
 * a browser would: after removing the characters it ignores, case-folded.
 */
function allowedAddress(address: string, kind: 'link' | 'image'): string | null {
  const scheme = SCHEME.exec(address.replace(IGNORED_IN_ADDRESS, '').toLowerCase());
  return scheme === null || ALLOWED_SCHEMES[kind].includes(scheme[1]) ? address : null;
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const NAMED_ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };
const ESCAPE_OR_ENTITY = /\\([!-/:-@[-`{-~])|&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z][a-zA-Z0-9]{0,31});/g;

function entityText(entity: string): string | null {
  if (entity.startsWith('#')) {
    const code = entity[1] === 'x' || entity[1] === 'X' ? parseInt(entity.slice(2), 16) : parseInt(entity.slice(1), 10);
    const valid = code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    return String.fromCodePoint(valid ? code : 0xfffd);
  }
  return NAMED_ENTITIES[entity] ?? null;
}

/**
 * Backslash escapes and character references resolved, as in a link's address
 * or title. A name this table does not know stays as written; its "&" is
 * escaped on output, so the browser reads exactly the text that was checked.
 */
function unescapeMarkdown(text: string): string {
  return text.replace(ESCAPE_OR_ENTITY, (match, escaped: string | undefined, entity: string | undefined) =>
    escaped !== undefined ? escaped : (entityText(entity!) ?? match),
  );
}

interface Target {
  url: string;
  title: string | null;
}

const normaliseLabel = (label: string): string => label.trim().replace(/\s+/g, ' ').toLowerCase();

function destination(raw: string): string {
  const text = raw.trim();
  return unescapeMarkdown(text.startsWith('<') && text.endsWith('>') ? text.slice(1, -1) : text);
}

function titleOf(raw: string | null): string | null {
  return raw === null || raw.length < 2 ? null : unescapeMarkdown(raw.slice(1, -1));
}

// Nodes that only mark syntax: not copied. (A link's address and title are read
// by the link itself; its text lies between its first two marks.)
const MARKS = new Set([
  'HeaderMark',
  'QuoteMark',
  'ListMark',
  'EmphasisMark',
  'StrikethroughMark',
  'HighlightMark',
  'CodeMark',
  'CodeInfo',
  'LinkMark',
  'LinkLabel',
  'LinkTitle',
  'TableDelimiter',
]);

const WRAPPERS: Record<string, string> = {
  Emphasis: 'em',
  StrongEmphasis: 'strong',
  Strikethrough: 'del',
  Highlight: 'mark',
};

function children(node: SyntaxNode): SyntaxNode[] {
  const out: SyntaxNode[] = [];
  for (let part = node.firstChild; part; part = part.nextSibling) out.push(part);
  return out;
}

const child = (node: SyntaxNode, name: string): SyntaxNode | null => node.getChild(name);

class HtmlWriter {
  constructor(
    private readonly source: string,
    private readonly references = new Map<string, Target>(),
  ) {}

  write(): string {
    const tree = markdownParser.parse(this.source);
    tree.iterate({
      enter: (ref) => {
        if (ref.name !== 'LinkReference') return;
        const label = child(ref.node, 'LinkLabel');
        const url = child(ref.node, 'URL');
        const title = child(ref.node, 'LinkTitle');
        const key = label && normaliseLabel(this.slice(label).slice(1, -1));
        if (key && url && !this.references.has(key)) {
          this.references.set(key, { url: destination(this.slice(url)), title: titleOf(title && this.slice(title)) });
        }
        return false;
      },
    });
    return this.blocks(children(tree.topNode));
  }

  /** A text of one paragraph as inline HTML (a footnote's note); any other text as written. */
  private paragraph(): string {
    const top = markdownParser.parse(this.source).topNode;
    const only = top.firstChild;
    return only && only.name === 'Paragraph' && !only.nextSibling ? this.paragraphText(only) : escapeHtml(this.source);
  }

  private slice(node: { from: number; to: number }): string {
    return this.source.slice(node.from, node.to);
  }

  private blocks(nodes: SyntaxNode[], tight = false): string {
    return nodes
      .map((node) => this.block(node, tight))
      .filter((html) => html !== '')
      .join('\n');
  }

  private block(node: SyntaxNode, tight: boolean): string {
    const heading = /^(?:ATX|Setext)Heading([1-6])$/.exec(node.name);
    if (heading) return `<h${heading[1]}>${this.paragraphText(node)}</h${heading[1]}>`;
    switch (node.name) {
      case 'Paragraph':
      case 'Task':
        return tight ? this.paragraphText(node) : `<p>${this.paragraphText(node)}</p>`;
      case 'Blockquote': {
        const inner = this.blocks(children(node));
        return inner === '' ? '<blockquote></blockquote>' : `<blockquote>\n${inner}\n</blockquote>`;
      }
      case 'BulletList':
      case 'OrderedList':
        return this.list(node);
      case 'FencedCode':
      case 'CodeBlock': {
        const code = node
          .getChildren('CodeText')
          .map((text) => this.slice(text))
          .join('');
        return `<pre><code>${escapeHtml(code)}</code></pre>`;
      }
      case 'HorizontalRule':
        return '<hr>';
      case 'Table':
        return this.table(node);
      case 'FootnoteDefinition': {
        const label = node.getChildren('FootnoteMark').at(-1)?.to ?? node.from;
        const note = new HtmlWriter(this.source.slice(label, node.to).trim(), this.references).paragraph();
        return `<p>${escapeHtml(this.source.slice(node.from, label))} ${note}</p>`;
      }
      case 'QuoteMark':
      case 'LinkReference':
      case 'CommentBlock':
        return '';
      default:
        // Raw HTML, formulas, front matter: the text as written.
        return `<p>${escapeHtml(this.slice(node)).replace(/\n/g, '<br>\n')}</p>`;
    }
  }

  private list(node: SyntaxNode): string {
    const bulleted = node.name === 'BulletList';
    const items = node.getChildren('ListItem');
    const tight = !this.isLoose(items);
    const firstMark = items[0] && child(items[0], 'ListMark');
    const start = firstMark ? parseInt(this.slice(firstMark), 10) : 1;
    const open = bulleted ? '<ul>' : Number.isSafeInteger(start) && start !== 1 ? `<ol start="${start}">` : '<ol>';
    const lines = items.map((item) => {
      const content = children(item).filter((c) => c.name !== 'ListMark');
      const inner = this.blocks(content, tight);
      const leadsWithText = tight && (content[0]?.name === 'Paragraph' || content[0]?.name === 'Task');
      if (inner === '' || (content.length === 1 && leadsWithText)) return `<li>${inner}</li>`;
      return `<li>${leadsWithText ? '' : '\n'}${inner}\n</li>`;
    });
    return [open, ...lines, bulleted ? '</ul>' : '</ol>'].join('\n');
  }

  /** A list is loose when a blank line separates two of its items or two blocks inside one. */
  private isLoose(items: SyntaxNode[]): boolean {
    const blankBetween = (a: SyntaxNode, b: SyntaxNode): boolean => /\n[ \t>]*\n/.test(this.source.slice(a.to, b.from));
    for (let i = 1; i < items.length; i++) if (blankBetween(items[i - 1], items[i])) return true;
    return items.some((item) => {
      const blocks = children(item).filter((c) => c.name !== 'ListMark');
      return blocks.some((block, i) => i > 0 && blankBetween(blocks[i - 1], block));
    });
  }

  /** A table row's cells, found between its "|" delimiters (an empty cell has no node of its own). */
  private cells(row: SyntaxNode): { from: number; to: number; cell: SyntaxNode | null }[] {
    const pipes = row.getChildren('TableDelimiter');
    const bounds = [row.from, ...pipes.flatMap((pipe) => [pipe.from, pipe.to]), row.to];
    const out: { from: number; to: number; cell: SyntaxNode | null }[] = [];
    for (let i = 0; i < bounds.length; i += 2) {
      const [from, to] = [bounds[i], bounds[i + 1]];
      const edge = (i === 0 && pipes.length > 0) || (i === bounds.length - 2 && pipes.length > 0);
      if (edge && this.source.slice(from, to).trim() === '') continue;
      out.push({ from, to, cell: row.getChildren('TableCell').find((c) => c.from >= from && c.to <= to) ?? null });
    }
    return out;
  }

  private table(node: SyntaxNode): string {
    const header = child(node, 'TableHeader');
    const delimiterRow = children(node).find((c) => c.name === 'TableDelimiter');
    if (!header) return `<p>${escapeHtml(this.slice(node))}</p>`;
    const align = (delimiterRow ? this.slice(delimiterRow) : '')
      .trim()
      .replace(/^\||\|$/g, '')
      .split('|')
      .map((spec) => {
        const s = spec.trim();
        return /^:-+:$/.test(s)
          ? ' align="center"'
          : /^:-+$/.test(s)
            ? ' align="left"'
            : /^-+:$/.test(s)
              ? ' align="right"'
              : '';
      });
    const width = this.cells(header).length;
    const row = (rowNode: SyntaxNode, tag: 'th' | 'td'): string => {
      const cells = this.cells(rowNode);
      let out = '';
      for (let i = 0; i < width; i++) {
        const cell = cells[i]?.cell;
        out += `<${tag}${align[i] ?? ''}>${cell ? this.paragraphText(cell) : ''}</${tag}>`;
      }
      return `<tr>${out}</tr>`;
    };
    const rows = node.getChildren('TableRow').map((r) => row(r, 'td'));
    const body = rows.length > 0 ? ['<tbody>', ...rows, '</tbody>'] : [];
    return ['<table>', '<thead>', row(header, 'th'), '</thead>', ...body, '</table>'].join('\n');
  }

  /** Inline content with each line's surrounding blanks trimmed, as a paragraph shows it. */
  private paragraphText(node: SyntaxNode): string {
    return this.inline(node, node.from, node.to)
      .replace(/[ \t]*\n[ \t]*/g, '\n')
      .trim();
  }

  /**
   * The children of `node` between `from` and `to`, with the text around
   * them; `literal` copies a link's brackets and label as text.
   */
  private inline(node: SyntaxNode, from: number, to: number, literal = false): string {
    let out = '';
    let pos = from;
    for (const part of children(node)) {
      if (part.to <= from || part.from >= to) continue;
      out += escapeHtml(this.source.slice(pos, part.from));
      out +=
        literal && (part.name === 'LinkMark' || part.name === 'LinkLabel')
          ? escapeHtml(this.slice(part))
          : this.inlineNode(part);
      pos = part.to;
    }
    return out + escapeHtml(this.source.slice(pos, to));
  }

  private inlineNode(node: SyntaxNode): string {
    if (MARKS.has(node.name)) return '';
    const wrapper = WRAPPERS[node.name];
    if (wrapper) return `<${wrapper}>${this.inline(node, node.from, node.to)}</${wrapper}>`;
    switch (node.name) {
      case 'InlineCode': {
        const marks = node.getChildren('CodeMark');
        const inner = this.source.slice(marks[0]?.to ?? node.from, marks[1]?.from ?? node.to).replace(/\n/g, ' ');
        return `<code>${escapeHtml(/^ .*[^ ].* $/.test(inner) ? inner.slice(1, -1) : inner)}</code>`;
      }
      case 'Link':
      case 'Image':
        return this.link(node);
      case 'Autolink':
      case 'URL': {
        const text = this.slice(child(node, 'URL') ?? node);
        const address = /^www\./i.test(text)
          ? `http://${text}`
          : !SCHEME.test(text.toLowerCase()) && text.includes('@')
            ? `mailto:${text}`
            : text;
        const allowed = allowedAddress(address, 'link');
        return allowed === null ? escapeHtml(text) : `<a href="${escapeHtml(allowed)}">${escapeHtml(text)}</a>`;
      }
      case 'Escape':
        return escapeHtml(this.slice(node).slice(1));
      case 'Entity': {
        const entity = this.slice(node);
        const text = entityText(entity.slice(1, -1));
        // A name the table does not know is left for the reader to resolve: it can only stand for a character.
        return text === null ? entity : escapeHtml(text);
      }
      case 'HardBreak':
        return '<br>\n';
      case 'Comment':
        return '';
      default:
        // Inline HTML, formulas, footnote references, task markers: the text as written.
        return escapeHtml(this.slice(node));
    }
  }

  private link(node: SyntaxNode): string {
    const marks = node.getChildren('LinkMark');
    const textFrom = marks[0]?.to ?? node.from;
    const textTo = marks[1]?.from ?? node.to;
    const url = child(node, 'URL');
    let target: Target | undefined;
    if (url) {
      const title = child(node, 'LinkTitle');
      target = { url: destination(this.slice(url)), title: titleOf(title && this.slice(title)) };
    } else {
      const label = child(node, 'LinkLabel');
      const name =
        label && label.to - label.from > 2 ? this.slice(label).slice(1, -1) : this.source.slice(textFrom, textTo);
      target = this.references.get(normaliseLabel(name));
    }
    // A reference that is not defined stays the text it is.
    if (!target) return this.inline(node, node.from, node.to, true);

    const image = node.name === 'Image';
    const address = allowedAddress(target.url, image ? 'image' : 'link');
    const title = target.title === null ? '' : ` title="${escapeHtml(target.title)}"`;
    if (image) {
      const alt = this.plainText(node, textFrom, textTo);
      return address === null ? escapeHtml(alt) : `<img src="${escapeHtml(address)}" alt="${escapeHtml(alt)}"${title}>`;
    }
    const content = this.inline(node, textFrom, textTo);
    return address === null ? content : `<a href="${escapeHtml(address)}"${title}>${content}</a>`;
  }

  /** An image's description without its marks, for "alt". */
  private plainText(node: SyntaxNode, from: number, to: number): string {
    let out = '';
    let pos = from;
    for (const part of children(node)) {
      if (part.to <= from || part.from >= to) continue;
      out += this.source.slice(pos, part.from) + (MARKS.has(part.name) ? '' : this.plainText(part, part.from, part.to));
      pos = part.to;
    }
    return out + this.source.slice(pos, to);
  }
}

/** The Markdown as HTML for the clipboard, built only from the elements and addresses allowed above. */
export function markdownToHtml(markdown: string): string {
  return new HtmlWriter(markdown).write();
}

export function markdownToPlainText(markdown: string): string {
  return markdown
    .replace(/^#{1,6}[ \t]+/gm, '')
    .replace(/^>[ \t]?/gm, '')
    .replace(/\*\*\*(.+?)\*\*\*/g, '$1')
    .replace(/\*\*(.+?)\*\*/g, '$1')
    .replace(/__(.+?)__/g, '$1')
    .replace(/\*(.+?)\*/g, '$1')
    .replace(UNDERSCORE, '$1')
    .replace(/~~(.+?)~~/g, '$1')
    .replace(/`(.+?)`/g, '$1')
    .replace(LINK, '$1')
    .replace(/^([ \t]*)[-*+][ \t]+/gm, '$1')
    .replace(/^([ \t]*)\d+\.[ \t]+/gm, '$1');
}

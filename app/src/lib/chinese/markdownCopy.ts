// Markdown to simple HTML or plain text for the clipboard. Deliberately small:
// lists one level deep, headings, quotes and inline marks; everything else
// becomes a paragraph. Raw HTML in the text passes through, as Markdown allows.

const BULLET = /^\s*[-*+]\s/;
const NUMBERED = /^\s*\d+\.\s/;
const HEADING = /^(#{1,6})\s+(.*)$/;
// An "_" counts only when it does not touch a word character on its outer side.
const UNDERSCORE = /(?<![\p{L}\p{N}_])_(.+?)_(?![\p{L}\p{N}_])/gu;
const LINK = /\[([^\]]*?)\]\(([^)]*?)\)/g;
// Addresses that would run script when the copied HTML is pasted and clicked.
const SCRIPT_SCHEME = /^\s*(?:javascript|vbscript|data):/i;

function escapeAttribute(value: string): string {
  return value.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
}

function link(_match: string, text: string, address: string): string {
  if (SCRIPT_SCHEME.test(address)) return text;
  return `<a href="${escapeAttribute(address)}">${text}</a>`;
}

function inline(text: string): string {
  return text
    .replace(/`(.+?)`/g, '<code>$1</code>')
    .replace(/\*\*\*(.+?)\*\*\*/g, '<strong><em>$1</em></strong>')
    .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/__(.+?)__/g, '<strong>$1</strong>')
    .replace(/\*(.+?)\*/g, '<em>$1</em>')
    .replace(UNDERSCORE, '<em>$1</em>')
    .replace(/~~(.+?)~~/g, '<del>$1</del>')
    .replace(LINK, link);
}

export function markdownToHtml(markdown: string): string {
  const out: string[] = [];
  let open: 'ul' | 'ol' | null = null;
  const close = (): void => {
    if (open) out.push(`</${open}>`);
    open = null;
  };
  const item = (kind: 'ul' | 'ol', line: string, marker: RegExp): void => {
    if (open !== kind) {
      close();
      out.push(`<${kind}>`);
      open = kind;
    }
    out.push(`<li>${inline(line.replace(marker, '').trimEnd())}</li>`);
  };

  for (const line of markdown.split('\n')) {
    const bullet = BULLET.test(line);
    const numbered = NUMBERED.test(line);
    if (!bullet && !numbered) close();
    const heading = HEADING.exec(line);
    if (heading) {
      const level = heading[1].length;
      out.push(`<h${level}>${inline(heading[2])}</h${level}>`);
    } else if (line.startsWith('> ')) {
      out.push(`<blockquote>${inline(line.slice(2))}</blockquote>`);
    } else if (bullet) {
      item('ul', line, /^\s*[-*+]\s+/);
    } else if (numbered) {
      item('ol', line, /^\s*\d+\.\s+/);
    } else if (line.trim() === '') {
      out.push('<br>');
    } else {
      out.push(`<p>${inline(line)}</p>`);
    }
  }
  close();
  return out.join('\n');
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

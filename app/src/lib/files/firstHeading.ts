/** The text of a Markdown document's first level-1 heading (ATX or Setext), skipping front matter and code; null when none. */
export function firstHeading(text: string): string | null {
  const lines = text.split('\n');
  let index = 0;
  if (lines[0]?.trim() === '---') {
    index = 1;
    while (index < lines.length && lines[index].trim() !== '---') index++;
    index++;
  }
  let fence: string | null = null;
  for (; index < lines.length; index++) {
    const line = lines[index];
    const lead = line.trimStart();
    if (fence !== null) {
      if (lead.startsWith(fence)) fence = null;
      continue;
    }
    if (lead.startsWith('```') || lead.startsWith('~~~')) {
      fence = lead.slice(0, 3);
      continue;
    }
    if (line.startsWith('    ')) continue;
    if (line === '#' || /^#[ \t]/.test(line))
      return line
        .slice(1)
        .replace(/[ \t]+#+[ \t]*$/, '')
        .replace(/^#+$/, '')
        .trim();
    const next = lines[index + 1];
    if (line.trim() !== '' && next !== undefined && /^=+[ \t]*$/.test(next)) return line.trim();
  }
  return null;
}

// The blocks the slash menu inserts. Labels and descriptions are replaced by
// the page's translations; keywords stay as they are so Chinese and English
// searches both work in either language.

export interface SlashItem {
  id: string;
  label: string;
  description: string;
  insert: string;
  keywords: string[];
}

/** Translated texts by item id; `insert` replaces the inserted text (the table's column headings). */
export type SlashLabels = Record<string, { label: string; description: string; insert?: string }>;

export const CURSOR = '{cursor}';

/** A three-column table whose headings `heading` names, the cursor in its first cell. */
export function tableInsert(heading: (n: number) => string): string {
  return `| ${heading(1)} | ${heading(2)} | ${heading(3)} |\n| --- | --- | --- |\n| {cursor} |  |  |`;
}

export const SLASH_ITEMS: readonly SlashItem[] = [
  {
    id: 'heading1',
    label: 'Heading 1',
    description: 'Large section heading',
    insert: '# {cursor}',
    keywords: ['h1', 'heading', 'title', '标题'],
  },
  {
    id: 'heading2',
    label: 'Heading 2',
    description: 'Medium section heading',
    insert: '## {cursor}',
    keywords: ['h2', 'heading', '标题'],
  },
  {
    id: 'heading3',
    label: 'Heading 3',
    description: 'Small section heading',
    insert: '### {cursor}',
    keywords: ['h3', 'heading', '标题'],
  },
  {
    id: 'bulletList',
    label: 'Bullet List',
    description: 'Unordered list item',
    insert: '- {cursor}',
    keywords: ['bullet', 'list', 'unordered', '列表', '无序'],
  },
  {
    id: 'numberedList',
    label: 'Numbered List',
    description: 'Ordered list item',
    insert: '1. {cursor}',
    keywords: ['number', 'ordered', 'list', '列表', '有序'],
  },
  {
    id: 'taskList',
    label: 'Task List',
    description: 'Checkbox todo item',
    insert: '- [ ] {cursor}',
    keywords: ['task', 'todo', 'checkbox', '任务', '待办'],
  },
  {
    id: 'codeBlock',
    label: 'Code Block',
    description: 'Fenced code block',
    insert: '```\n{cursor}\n```',
    keywords: ['code', 'fence', '代码'],
  },
  {
    id: 'quote',
    label: 'Quote',
    description: 'Block quotation',
    insert: '> {cursor}',
    keywords: ['quote', 'blockquote', '引用'],
  },
  {
    id: 'divider',
    label: 'Divider',
    description: 'Horizontal rule',
    insert: '---\n{cursor}',
    keywords: ['divider', 'hr', 'horizontal', 'rule', '分割线'],
  },
  {
    id: 'image',
    label: 'Image',
    description: 'Insert image',
    insert: '![{cursor}]()',
    keywords: ['image', 'img', 'picture', '图片'],
  },
  {
    id: 'table',
    label: 'Table',
    description: 'Insert a table',
    insert: tableInsert((n) => `Column ${n}`),
    keywords: ['table', '表格'],
  },
  {
    id: 'math',
    label: 'Math Block',
    description: 'LaTeX math expression',
    insert: '$$\n{cursor}\n$$',
    keywords: ['math', 'latex', 'equation', '数学', '公式'],
  },
  {
    id: 'callout',
    label: 'Callout',
    description: 'Highlighted note block',
    insert: '> [!NOTE]\n> {cursor}',
    keywords: ['callout', 'note', 'tip', 'warning', '提示', '高亮'],
  },
];

/** The items with translated labels where a translation exists. */
export function labelledItems(labels: SlashLabels | null): SlashItem[] {
  return SLASH_ITEMS.map((item) => {
    const t = labels?.[item.id];
    return t ? { ...item, label: t.label, description: t.description, insert: t.insert ?? item.insert } : item;
  });
}

export function filterItems(items: readonly SlashItem[], query: string): SlashItem[] {
  if (query === '') return [...items];
  const q = query.toLowerCase();
  return items.filter(
    (item) =>
      item.label.toLowerCase().includes(q) ||
      item.description.toLowerCase().includes(q) ||
      item.keywords.some((k) => k.toLowerCase().includes(q)),
  );
}

/** The text to insert and where the cursor goes inside it. */
export function expandItem(item: SlashItem): { text: string; cursor: number } {
  const at = item.insert.indexOf(CURSOR);
  if (at === -1) return { text: item.insert, cursor: item.insert.length };
  return { text: item.insert.slice(0, at) + item.insert.slice(at + CURSOR.length), cursor: at };
}

// The sections of the settings screen and the index its search runs over.

/** A section of the settings screen. */
export interface SettingsSection {
  id: string;
  /** Translation key of its label. */
  labelKey: string;
}

/** The sections, in the order the screen lists them. */
export const SETTINGS_SECTIONS: readonly SettingsSection[] = [
  { id: 'editor', labelKey: 'settings.editor' },
  { id: 'theme', labelKey: 'settings.theme' },
  { id: 'shortcuts', labelKey: 'settings.shortcuts' },
  { id: 'templates', labelKey: 'settings.templates' },
  { id: 'plugins', labelKey: 'settings.plugins' },
  { id: 'image-hosts', labelKey: 'settings.imageHosts' },
  { id: 'publish', labelKey: 'settings.publish' },
  { id: 'sync', labelKey: 'settings.sync' },
];

/** The built-in panel plug-ins with a settings section of their own ("plugin:" + id). */
export const PLUGIN_SECTIONS: readonly { pluginId: string; nameKey: string; keywords: readonly string[] }[] = [
  {
    pluginId: 'ai-talk',
    nameKey: 'settings.plugins.aiTalk.name',
    keywords: ['api key', 'model', 'chat', 'service', 'temperature', '密钥', '模型', '对话', '服务'],
  },
  {
    pluginId: 'ai-agent',
    nameKey: 'settings.plugins.aiAgent.name',
    keywords: ['claude', 'agent', 'cli', 'path', 'permission', '智能体', '路径', '权限'],
  },
];

/** One searchable setting. */
export interface SearchEntry {
  id: string;
  section: string;
  labelKey: string;
  hintKey?: string;
  keywords: readonly string[];
  /** The element the screen scrolls to and flashes ("data-setting" of that id). */
  hasTarget: boolean;
}

const entry = (id: string, section: string, labelKey: string, extra: Partial<SearchEntry> = {}): SearchEntry => ({
  id,
  section,
  labelKey,
  keywords: [],
  hasTarget: false,
  ...extra,
});

export const SEARCH_INDEX: readonly SearchEntry[] = [
  entry('editor.language', 'editor', 'settings.language'),
  entry('editor.font', 'editor', 'settings.font'),
  entry('editor.size', 'editor', 'settings.size'),
  entry('editor.lineHeight', 'editor', 'settings.lineHeight'),
  entry('editor.width', 'editor', 'settings.width'),
  entry('editor.autoSave', 'editor', 'settings.autoSave'),
  entry('editor.tabIndent', 'editor', 'settings.tabIndent'),
  entry('editor.highlightMatches', 'editor', 'settings.highlightMatches'),
  entry('editor.renderImages', 'editor', 'settings.renderImages'),
  entry('editor.sidebarFontSize', 'editor', 'settings.sidebar.fontSize', {
    keywords: ['sidebar', 'font', 'size', '侧边栏', '字体', '字号'],
    hasTarget: true,
  }),
  entry('editor.sidebarWrapFileNames', 'editor', 'settings.sidebar.wrapFileNames', {
    hintKey: 'settings.sidebar.wrapFileNamesHint',
    keywords: ['sidebar', 'filename', 'ellipsis', 'wrap', '侧边栏', '文件名', '换行', '省略号'],
    hasTarget: true,
  }),
  entry('newfile.template', 'editor', 'settings.editor.newFile.template', {
    hintKey: 'settings.editor.newFile.templateHint',
    keywords: ['macro', 'date', 'datetime', 'h1', 'rename', 'title', '宏', '日期', '重命名', '标题'],
    hasTarget: true,
  }),
  entry('newfile.defaultDir', 'editor', 'settings.editor.newFile.defaultDir', {
    hintKey: 'settings.editor.newFile.defaultDirHint',
    hasTarget: true,
  }),
  entry('theme.mode', 'theme', 'settings.theme', { keywords: ['dark', 'light', '深色', '浅色'] }),
  entry('theme.importTypora', 'theme', 'settings.theme.importTypora'),
  entry('shortcuts.list', 'shortcuts', 'settings.shortcuts', { keywords: ['keybinding', 'hotkey', '快捷键'] }),
  entry('templates.list', 'templates', 'settings.templates'),
  entry('plugins.list', 'plugins', 'settings.plugins'),
  entry('imageHosts.list', 'image-hosts', 'settings.imageHosts', {
    keywords: ['s3', 'oss', 'qiniu', 'r2', 'imgur', 'smms', '图床'],
  }),
  entry('imageHosts.autoOnPaste', 'image-hosts', 'settings.imageHosts.autoOnPaste', {
    keywords: ['paste', 'upload', '粘贴', '上传', '图床'],
    hasTarget: true,
  }),
  entry('publish.list', 'publish', 'settings.publish', { keywords: ['ghost', 'wordpress', 'medium', '发布'] }),
  entry('sync.list', 'sync', 'settings.sync', { keywords: ['webdav', 'snapshot', '同步', '快照'] }),
  ...PLUGIN_SECTIONS.map(({ pluginId, nameKey, keywords }) =>
    entry(`plugin:${pluginId}`, `plugin:${pluginId}`, nameKey, { keywords: [pluginId, ...keywords] }),
  ),
];

/** The label key of a section id, plug-in sections included. */
export function sectionLabelKey(section: string): string {
  if (section.startsWith('plugin:')) return 'settings.plugins.section.pluginSettings';
  return SETTINGS_SECTIONS.find((s) => s.id === section)?.labelKey ?? section;
}

/** Search results of one section, in index order. */
export interface SearchGroup {
  section: string;
  entries: SearchEntry[];
}

/**
 * The entries whose text holds every word of `query` (lower-cased, split at
 * blanks): translated label, hint and section label, keywords and id.
 * Grouped by section in index order; empty for a blank query.
 */
export function searchSettings(query: string, translate: (key: string) => string): SearchGroup[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return [];
  const groups: SearchGroup[] = [];
  for (const item of SEARCH_INDEX) {
    const keywords = item.section.startsWith('plugin:') ? [translate(item.labelKey), ...item.keywords] : item.keywords;
    const haystack = [
      translate(item.labelKey),
      item.hintKey ? translate(item.hintKey) : '',
      translate(sectionLabelKey(item.section)),
      ...keywords,
      item.id,
    ]
      .join('\n')
      .toLowerCase();
    if (!words.every((word) => haystack.includes(word))) continue;
    let group = groups.find((g) => g.section === item.section);
    if (!group) groups.push((group = { section: item.section, entries: [] }));
    group.entries.push(item);
  }
  return groups;
}

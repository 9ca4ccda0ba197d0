import type { MessageTable } from './en';

/** The Chinese (Simplified) messages, loaded when the language is first needed. */
export const zhCN: MessageTable = {
  'app.name': 'Kestrane',
  'app.subtitle': '为小说作者打造的桌面写作工具',
  'app.openFolder': '打开一个文件夹开始写作',
  'app.openFile': '在此窗格中打开文件',

  'pane.drop.openHere': '在此窗格中打开',
  'pane.drop.splitRight': '向右分屏',

  'status.words': { one: '{count} 字', other: '{count} 字' },
  'status.goalProgress': '每日目标的 {percent}%',
  'status.lineCol': '第 {line} 行，第 {col} 列',

  'outline.title': '大纲',
  'draft.title': '草稿',
  'snapshot.title': '快照',
  'stats.title': '统计',
  'template.title': '模板',

  'error.title': '出错了',
  'error.message': '编辑器遇到了意外错误。',
  'error.tryAgain': '重试',
  'error.reload': '重新加载',

  'command.toggleSidebar': '切换侧边栏',
  'command.toggleOutline': '切换大纲',
  'command.toggleDraft': '切换草稿笔记',
  'command.toggleSnapshot': '切换快照',
  'command.toggleStats': '切换写作统计',
  'command.toggleTemplate': '切换模板面板',
};

import type { Translation } from '../types';
import type english from './plugins.en';

/** The Chinese (Simplified) texts of plug-ins: their panels and commands and the shipped plug-ins’ names. */
export default {
  'plugins.loading': '正在加载插件…',
  'plugins.shipped.canvas.name': '画布',
  'plugins.shipped.canvas.description': '由卡片和连线组成的画布（.canvas 文件），以及把所选内容拆成卡片的命令。',
  'plugins.shipped.kanban.name': '看板',
  'plugins.shipped.kanban.description': '由列和卡片组成的看板（.kanban 文件），以及把所选各行变成任务的命令。',
  'plugins.shipped.mindmap.name': '思维导图',
  'plugins.shipped.mindmap.description': '把文档的标题作为嵌套大纲插入到光标处。',
  'plugins.loadFailed': '无法加载插件 {name}。',
  'plugins.commandFailed': '插件 {name} 的命令执行失败。',
  'plugins.commandOutdated': '插件 {name} 的命令运行期间，文档中它要修改的地方已被改动：未做任何修改。请再运行一次。',
  'plugins.togglePanel': '切换面板：{name}',
} satisfies Translation<typeof english>;

import type { Translation } from '../types';
import type english from './moves.en';

/** The Chinese (Simplified) texts of what follows a move in the project. */
export default {
  'moves.linksNotUpdated': '移动后无法更新 {name} 中的链接：其中的图片和文件可能无法显示。',
  'moves.linksChanged': '移动后更新链接时 {name} 在磁盘上被修改了，所以其中的链接保持原样。',
  'moves.updatingLinks': '正在更新 {count} 个已移动章节中的链接…',
} satisfies Translation<typeof english>;

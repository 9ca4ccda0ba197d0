import type { Translation } from '../types';
import type english from './export.en';

/** The Chinese (Simplified) texts of the export dialog, and the Pandoc status the settings show too. */
export default {
  // 通过 Pandoc 导出：导出对话框及其状态行。
  'export.title': '导出项目',
  'export.pandocChecking': '正在查找 Pandoc…',
  'export.pandocFound': 'Pandoc：{version}（{path}）',
  'export.pandocMissing': '未安装 Pandoc。',
  'export.pandocUnchecked': '无法查找 Pandoc：',
  'export.pandocInstall':
    '请从 pandoc.org 安装（Debian 或 Ubuntu：sudo apt install pandoc），或在“设置 → 编辑器 → Pandoc”中填写其路径，然后重新打开此对话框。',
  'export.format': '格式',
  'export.folder': '输出文件夹',
  'export.choose': '选择…',
  'export.fileName': '文件名',
  'export.bookTitle': '书名',
  'export.extra': '额外的 Pandoc 选项',
  'export.running': 'Pandoc 正在导出项目…',
  'export.exporting': '正在导出…',
  'export.export': '导出',
  'export.cancel': '取消',
  'export.stop': '停止',
  'export.stopping': '正在停止导出…',
  'export.stopped': '导出已停止。已有的文件保持原样。',
  'export.done': '已导出到 {path}',
  'export.reveal': '在文件夹中显示',
  'export.again': '再次导出',
  'export.close': '关闭',
  'export.noManuscripts': '此项目中没有可导出的 Markdown 文件。',
  'export.openQuote': '额外选项中有未闭合的引号。',
  'export.files': '文件（按阅读顺序）',
  'export.filesChosen': '已选 {chosen} / {total}',
  'export.listing': '正在列出项目文件…',
  'export.noneChosen': '没有勾选任何文件：请勾选要导出的文件。',
  'export.picturesUnchecked': '未写出书稿：无法核实其中图片所在的位置（请关闭一些程序后再导出）：{detail}',
  'export.picturesMixed': '未写出书稿：无法将其切回各章，而其中两章显示名称相同的不同图片：{detail}',
  'export.picturesTooMany':
    '未写出书稿：其中图片超过 20000 个文件或总计 2 GiB，多于导出所能复制的量；第一个超出的是：{detail}',
} satisfies Translation<typeof english>;

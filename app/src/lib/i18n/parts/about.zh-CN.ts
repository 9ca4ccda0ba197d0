import type { Translation } from '../types';
import type english from './about.en';

/** The Chinese (Simplified) texts of the About dialog and its licences. */
export default {
  'about.title': '关于 Kestrane',
  'about.version': '版本 {version}',
  'about.description': '为长篇小说作者和其他 Markdown 写作打造的桌面写作应用。',
  'about.licence': 'Kestrane 是以 MIT 许可证发布的自由软件。它内含若干开源组件，各自遵循其许可证。',
  'about.copyright': '© Kestrane 开发者',
  'about.showLicences': '许可证',
  'about.close': '关闭',
  'about.back': '返回',
  'about.licencesTitle': '许可证',
  'about.filter': '按名称或许可证筛选',
  'about.count': '{count} 个组件',
  'about.listLabel': '组件',
  'about.loading': '正在载入许可证…',
  'about.loadFailed': '无法载入许可证：{error}',
  'about.noMatch': '没有匹配的组件。',
  'about.licenceLine': '许可证：{license}',
  'about.textLabel': '{name} 的许可证文本',
} satisfies Translation<typeof english>;

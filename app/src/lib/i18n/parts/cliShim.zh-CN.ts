import type { Translation } from '../types';
import type english from './cliShim.en';

/** The Chinese (Simplified) texts of the launcher install dialogs. */
export default {
  // Launcher install dialog flow
  'cliShim.title': "'kestrane' 命令",
  'cliShim.statusFailed': '无法检查命令行工具状态：{detail}',
  'cliShim.confirmInstall':
    "将 'kestrane' 命令安装到：\n\n{path}\n\n安装后，可在任意终端中运行 'kestrane file.md' 或 'kestrane /path/to/folder'。",
  'cliShim.alreadyInstalled': "'kestrane' 已安装在：\n\n{path}\n\n要重新安装（刷新命令内容）吗？",
  'cliShim.install': '安装',
  'cliShim.reinstall': '重新安装',
  'cliShim.cancel': '取消',
  'cliShim.installFailed':
    '无法安装命令行工具。\n\n详细信息：{detail}\n\n如果安装路径是只读的，请在终端中重试：\n  sudo ln -sf <bundled-cli/kestrane> /usr/local/bin/kestrane',
  'cliShim.installedUnix': '已安装到 {path}。\n\n打开新的终端并尝试：\n  kestrane --help',
} satisfies Translation<typeof english>;

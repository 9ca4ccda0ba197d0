import type { Translation } from '../types';
import type english from './updater.en';

/** The Chinese (Simplified) texts of the update flow. */
export default {
  // Updates: the check, the banner and the progress box.
  'updater.checkTitle': '检查更新',
  'updater.portableDisabled': '便携模式下已停用更新',
  'updater.noUpdatesTitle': '没有更新',
  'updater.noUpdatesMessage': '你使用的已是最新版本。',
  'updater.checkFailedTitle': '检查更新失败',
  'updater.checkFailedMessage': '无法检查更新。请检查网络连接。',
  'updater.availableTitle': '有可用更新',
  'updater.availableMessage':
    '新版本 v{version} 已发布。\n\n{notes}\n\n现在下载并安装吗？安装完成后会询问是否重新启动。',
  'updater.updateNow': '立即更新',
  'updater.notNow': '以后再说',
  'updater.skipTitle': '跳过此版本？',
  'updater.skipMessage': '要跳过版本 v{version} 吗？\n\n此版本将不再提醒。发布更新的版本时仍会通知你。',
  'updater.skipVersion': '跳过此版本',
  'updater.remindLater': '稍后提醒',
  'updater.relaunchFailedTitle': '重新启动失败',
  'updater.relaunchFailedMessage':
    '无法自动重新启动 Kestrane。\n\n详细信息：{detail}\n\n请手动退出并重新打开应用以完成更新。',
  'updater.bannerTitle': '更新 v{version} 已就绪',
  'updater.bannerHint': '点击“安装”在后台下载并安装。',
  'updater.bannerInstall': '安装',
  'updater.bannerDismiss': '关闭',
  'updater.downloadingTitle': '正在下载 v{version}…',
  'updater.installingTitle': '正在安装更新',
  'updater.installingMessage': '正在应用新版本，通常只需几秒钟——请不要退出 Kestrane。',
  'updater.readyTitle': '更新已安装',
  'updater.restartMessage': 'Kestrane v{version} 已安装。现在重新启动以使用新版本吗？\n\n你也可以稍后从菜单重新启动。',
  'updater.restartLater': '稍后重启',
  'updater.restartNow': '立即重启',
  'updater.downloadFailedTitle': '更新下载失败',
  'updater.downloadFailedMessage':
    '无法下载或安装更新。\n\n详细信息：{detail}\n\n如果问题仍然存在，请从网站手动下载最新版本。',
  'updater.dismiss': '关闭',
} satisfies Translation<typeof english>;

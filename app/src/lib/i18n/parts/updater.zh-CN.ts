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
} satisfies Translation<typeof english>;

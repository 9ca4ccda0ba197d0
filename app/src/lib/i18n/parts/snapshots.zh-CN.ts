import type { Translation } from '../types';
import type english from './snapshots.en';

/** The Chinese (Simplified) texts of the snapshot panel. */
export default {
  'snapshot.namePlaceholder': '快照名称…',
  'snapshot.nameLabel': '快照名称',
  'snapshot.create': '创建',
  'snapshot.empty': '还没有快照',
  'snapshot.noProject': '打开一个项目文件夹后即可创建快照。',
  'snapshot.files': { one: '{count} 个文件', other: '{count} 个文件' },
  'snapshot.restore': '恢复',
  'snapshot.delete': '删除',
  'snapshot.restoreConfirm': '恢复将覆盖当前文件。是否继续？',
  'snapshot.yesRestore': '是，恢复',
  'snapshot.cancel': '取消',
  'snapshot.deleteConfirm': '删除此快照？此操作无法撤销。',
  'snapshot.yesDelete': '是，删除',
  'snapshot.damaged': '已损坏的快照',
  'snapshot.damagedDetail': '无法读取其信息；其文件仍可恢复。',
  'snapshot.creating': '正在复制文件 {done}/{total}…',
  'snapshot.restoring': '正在恢复文件 {done}/{total}…',
  'snapshot.beforeRestore': '恢复前',
  'snapshot.notSaved': '未创建快照：无法先保存 {name} 中未保存的更改：{detail}',
  'snapshot.changedOnDisk':
    '未创建快照：{name} 在此处有未保存的更改时已在磁盘上被修改。请先回答关于它的提问，再重新创建快照。',
  'snapshot.restoreChanged': '恢复已停止：{name} 在恢复进行时被保存，因此未被替换。再次恢复即可将其一并替换。',
  'snapshot.undoHint': '刚才恢复前自动保存的快照：恢复它即可撤销那次恢复。',
} satisfies Translation<typeof english>;

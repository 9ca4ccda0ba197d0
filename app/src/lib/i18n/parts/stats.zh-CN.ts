import type { Translation } from '../types';
import type english from './stats.en';

/** The Chinese (Simplified) texts of the writing statistics panel. */
export default {
  'stats.loading': '加载中…',
  'stats.failed': '无法加载统计：{error}',
  'stats.today': '今天',
  'stats.words': '字',
  'stats.minutesToday': '今天的写作时间',
  'stats.minutesShort': '{minutes} 分钟',
  'stats.hoursShort': '{hours} 小时',
  'stats.hoursMinutesShort': '{hours} 小时 {minutes} 分钟',
  'stats.last7Days': '最近 7 天',
  'stats.dayTitle': '{date}：{words} 字，{minutes} 分钟',
  'stats.projectTotal': '项目总计',
  'stats.chapters': '章节',
  'stats.streak': '连续 {days} 天',
  'stats.goalProgress': '每日目标 {goal} 字的 {percent}%',
  'stats.day.0': '周日',
  'stats.day.1': '周一',
  'stats.day.2': '周二',
  'stats.day.3': '周三',
  'stats.day.4': '周四',
  'stats.day.5': '周五',
  'stats.day.6': '周六',
} satisfies Translation<typeof english>;

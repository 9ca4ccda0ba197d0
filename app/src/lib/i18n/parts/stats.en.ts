import type { Message } from '../types';

/** The English texts of the writing statistics panel; they load with it. */
export default {
  'stats.loading': 'Loading...',
  'stats.failed': 'Could not load the statistics: {error}',
  'stats.today': 'Today',
  'stats.words': 'words',
  'stats.minutesToday': 'Time written today',
  'stats.minutesShort': '{minutes}m',
  'stats.hoursShort': '{hours}h',
  'stats.hoursMinutesShort': '{hours}h {minutes}m',
  'stats.last7Days': 'Last 7 Days',
  'stats.dayTitle': '{date}: {words} words, {minutes} min',
  'stats.projectTotal': 'Project Total',
  'stats.chapters': 'Chapters',
  'stats.streak': '{days}-day streak',
  'stats.goalProgress': '{percent}% of {goal} goal',
  'stats.day.0': 'Sun',
  'stats.day.1': 'Mon',
  'stats.day.2': 'Tue',
  'stats.day.3': 'Wed',
  'stats.day.4': 'Thu',
  'stats.day.5': 'Fri',
  'stats.day.6': 'Sat',
} satisfies Record<string, Message>;

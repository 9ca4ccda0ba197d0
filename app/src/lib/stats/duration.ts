// The writing time of the statistics panel in the interface's language
// ("7m", "1h 15m"; "7 分钟", "1 小时 15 分钟").

import { t } from '../i18n';

/** Minutes as minutes alone below an hour, else hours and the minutes left (none when there are none). */
export function formatMinutes(minutes: number): string {
  if (minutes < 60) return t('stats.minutesShort', { minutes });
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? t('stats.hoursShort', { hours }) : t('stats.hoursMinutesShort', { hours, minutes: rest });
}

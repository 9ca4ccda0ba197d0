// The placeholders a template may carry for the moment and place it is used
// in: "{date}", "{time}", "{datetime}", "{filename}", "{project}", the first
// three with an optional format ("{date:YYMMDD}"). The same expansion serves
// snippet templates and the new-file name template.

/** What the placeholders of one use of a template stand for. */
export interface TemplateMacroContext {
  /** Taken once, so every placeholder of one use sees the same instant. */
  now: Date;
  date: string;
  time: string;
  datetime: string;
  filename: string;
  project: string;
}

const pad = (value: number, width = 2): string => String(value).padStart(width, '0');

/** The last piece of a path split at slashes and backslashes, trailing separators ignored. */
function lastComponent(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, '');
  const pieces = trimmed.split(/[/\\]/);
  return pieces[pieces.length - 1] ?? '';
}

/** A base name without its last extension; a name whose only dot leads it stays whole. */
function withoutExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The context of one use: the active file and the project folder, each optional. */
export function buildTemplateMacroContext(
  activeFilePath: string | null | undefined,
  projectDir: string | null | undefined,
  now: Date = new Date(),
): TemplateMacroContext {
  const date = formatTemplateDate(now, 'YYYY-MM-DD');
  const time = formatTemplateDate(now, 'HH:mm');
  return {
    now,
    date,
    time,
    datetime: `${date} ${time}`,
    filename: activeFilePath ? withoutExtension(lastComponent(activeFilePath)) : '',
    project: projectDir ? lastComponent(projectDir) : '',
  };
}

/** Short name of the context builder used by the new-file naming. */
export const macroContext = buildTemplateMacroContext;

// Longest first where one token is the start of another.
const DATE_TOKENS: readonly [string, (d: Date) => string][] = [
  ['YYYY', (d) => String(d.getFullYear())],
  ['YY', (d) => pad(((d.getFullYear() % 100) + 100) % 100)],
  ['MM', (d) => pad(d.getMonth() + 1)],
  ['M', (d) => String(d.getMonth() + 1)],
  ['DD', (d) => pad(d.getDate())],
  ['D', (d) => String(d.getDate())],
  ['HH', (d) => pad(d.getHours())],
  ['mm', (d) => pad(d.getMinutes())],
  ['ss', (d) => pad(d.getSeconds())],
];

function isoWithOffset(d: Date): string {
  // getTimezoneOffset is minutes behind UTC: east of UTC is negative.
  const offset = -d.getTimezoneOffset();
  const sign = offset >= 0 ? '+' : '-';
  const abs = Math.abs(offset);
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T` +
    `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}` +
    `${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`
  );
}

/**
 * `now` in the local time zone written in `format`: "timestamp" (Unix
 * seconds), "iso", or a pattern of YYYY YY MM M DD D HH mm ss tokens,
 * replaced wherever they stand; other characters are copied.
 */
export function formatTemplateDate(now: Date, format: string): string {
  if (format === 'timestamp') return String(Math.floor(now.getTime() / 1000));
  if (format === 'iso') return isoWithOffset(now);
  let out = '';
  let i = 0;
  scan: while (i < format.length) {
    for (const [token, value] of DATE_TOKENS) {
      if (format.startsWith(token, i)) {
        out += value(now);
        i += token.length;
        continue scan;
      }
    }
    out += format[i];
    i += 1;
  }
  return out;
}

const PLACEHOLDER = /\{([A-Za-z][A-Za-z0-9_-]*)(?::([^}]*))?\}/g;
const DATE_NAMES = new Set(['date', 'time', 'datetime']);

/** `text` with every known placeholder replaced; unknown ones stay as written. Never fails. */
export function expandTemplateMacros(text: string, context: TemplateMacroContext): string {
  return text.replace(PLACEHOLDER, (whole, name: string, format: string | undefined) => {
    if (DATE_NAMES.has(name) && format) return formatTemplateDate(context.now, format);
    switch (name) {
      case 'date':
        return context.date;
      case 'time':
        return context.time;
      case 'datetime':
        return context.datetime;
      case 'filename':
        return context.filename;
      case 'project':
        return context.project;
      default:
        return whole;
    }
  });
}

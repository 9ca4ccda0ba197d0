// Every message table of a language merged into one, for tests that check
// texts without loading the parts the way the page does.
import { en, type MessageKey } from '../en';
import type { Message } from '../types';
import { zhCN } from '../zh-CN';

type Table = Readonly<Record<string, Message>>;

/** Each part's tables, by file name ("settings.en", "settings.zh-CN"). */
export const partTables: Readonly<Record<string, Table>> = Object.fromEntries(
  Object.entries(import.meta.glob<Table>('../parts/*.ts', { eager: true, import: 'default' })).map(([path, table]) => [
    path.replace(/^.*\//, '').replace(/\.ts$/, ''),
    table,
  ]),
);

const partsIn = (code: string): Table[] =>
  Object.entries(partTables)
    .filter(([name]) => name.endsWith(`.${code}`))
    .map(([, table]) => table);

/** Every English text: the entry's and every part's. */
export const allEnglish: Readonly<Record<MessageKey, Message>> = Object.assign({}, en, ...partsIn('en'));

/** Every Chinese text: the entry's and every part's. */
export const allChinese: Readonly<Record<MessageKey, Message>> = Object.assign({}, zhCN, ...partsIn('zh-CN'));

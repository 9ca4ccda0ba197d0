/** A message with a form per count; `zero` is optional. */
export interface PluralMessage {
  zero?: string;
  one: string;
  other: string;
}

/** A text, possibly with "{name}" placeholders, or a plural record. */
export type Message = string | PluralMessage;

/** Values that fill the placeholders of a message. */
export type MessageParams = Record<string, string | number>;

/** The codes of the interface languages. */
export type LocaleCode = 'en' | 'zh-CN';

export interface LocaleInfo {
  code: LocaleCode;
  name: string;
  nativeName: string;
}

/** The table of another language for the English table `T`: every key of it, nothing else. */
export type Translation<T> = Record<keyof T, Message>;

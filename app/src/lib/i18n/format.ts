import type { Message, MessageParams } from './types';

/** The form of a plural record for `params.count`: a count that is not a number counts as 0. */
function pluralForm(message: Exclude<Message, string>, params: MessageParams | undefined): string {
  const count = params?.count;
  const n = typeof count === 'number' ? count : 0;
  if (n === 0 && message.zero !== undefined) return message.zero;
  if (n === 1) return message.one;
  return message.other;
}

/**
 * The text of a message with its placeholders filled. Placeholders without a
 * parameter stay as written, so hints can show "{date}" literally.
 */
export function formatMessage(message: Message, params?: MessageParams): string {
  let text = typeof message === 'string' ? message : pluralForm(message, params);
  if (!params) return text;
  for (const [name, value] of Object.entries(params)) {
    text = text.split(`{${name}}`).join(String(value));
  }
  return text;
}

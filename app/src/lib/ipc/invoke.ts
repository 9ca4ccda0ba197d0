import { claimHeldReply, HELD_REPLY_HEADER, parseHeldBody, type HeldBody } from './heldReplies';

/** Arguments of a command call: a JSON object. */
export type InvokeArgs = Record<string, unknown>;

/** Address of a command on the shell's command bridge. */
export function commandUrl(cmd: string): string {
  return `ipc://localhost/${encodeURIComponent(cmd)}`;
}

/**
 * Calls a back-end command. Resolves with its value; rejects with the
 * command's error value (a string for every error of the program), or with
 * an `Error` when the bridge itself fails.
 */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  let response: Response;
  try {
    response = await fetch(commandUrl(cmd), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
  } catch (cause) {
    throw new Error(`command ${cmd} did not reach the back end: ${String(cause)}`);
  }
  const text = await response.text();
  // 200 carries the value, 400 the command's error; anything else is the
  // bridge refusing the call before any command ran.
  if (response.status !== 200 && response.status !== 400) {
    throw new Error(`command ${cmd} was refused by the bridge (status ${response.status})`);
  }
  // A large reply is held for the page, and this one carries its token.
  let held: HeldBody | undefined;
  if (response.headers.get(HELD_REPLY_HEADER) === 'held') held = await claimHeldReply(cmd, text);
  let value: unknown;
  try {
    if (held !== undefined) value = parseHeldBody(text, held);
    else value = text === '' ? null : JSON.parse(text);
  } catch {
    throw new Error(`command ${cmd} answered with malformed JSON`);
  }
  if (response.status === 400) throw value;
  return value as T;
}

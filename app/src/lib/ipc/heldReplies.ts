/**
 * Large replies reach the page apart from their call: the back end answers
 * the call with a token, the page claims the reply with it, and the shell
 * hands the body to the receiver here, far quicker for megabytes than
 * reading them from the scheme: through the program's web process extension,
 * which makes the string from a memory file, or (without the extension) in
 * one script call with the string as its argument. A reply that is nearly all
 * one string comes through the extension split: that string, and the rest of
 * the reply's JSON with the token in its place, so the page never reads the
 * megabytes as JSON.
 */

/** The response header that says the call's reply is held under the token its body carries. */
export const HELD_REPLY_HEADER = 'Kestrane-Reply';

/** Where the page claims the reply held under `token`. */
export function claimUrl(token: string): string {
  return `ipc://localhost/held-reply/${encodeURIComponent(token)}`;
}

/**
 * A body handed over: the reply's JSON text, or (`rest` given) the reply's
 * longest string, with the reply's JSON in which the token stands in its place.
 */
export interface HeldBody {
  body: string;
  rest?: string;
}

/** The value of a reply handed over, read as its JSON (throws as `JSON.parse` on malformed JSON). */
export function parseHeldBody(token: string, held: HeldBody): unknown {
  if (held.rest === undefined) return JSON.parse(held.body);
  const { body } = held;
  return JSON.parse(held.rest, (_key, value: unknown) => (value === token ? body : value));
}

/** Bodies handed over for the tokens that calls of the page are waiting on; nothing else is kept. */
export class HeldReplyReceiver {
  readonly #awaited = new Set<string>();
  readonly #received = new Map<string, HeldBody>();

  /** A call of the page now waits for the body held under `token`. */
  expect(token: string): void {
    this.#awaited.add(token);
  }

  /**
   * The shell hands over a body (and the rest of the reply when the body is
   * its longest string); false (and nothing kept) when no call waits for it.
   */
  receive(token: unknown, body: unknown, rest?: unknown): boolean {
    if (typeof token !== 'string' || typeof body !== 'string' || !this.#awaited.has(token)) return false;
    if (rest !== undefined && (typeof rest !== 'string' || !rest.includes(`"${token}"`))) return false;
    this.#awaited.delete(token);
    this.#received.set(token, rest === undefined ? { body } : { body, rest });
    return true;
  }

  /** The body handed over for `token`, taken out; the call no longer waits either way. */
  take(token: string): HeldBody | undefined {
    this.#awaited.delete(token);
    const body = this.#received.get(token);
    this.#received.delete(token);
    return body;
  }

  /** How many calls wait or have a body not yet taken (for tests). */
  get pending(): number {
    return this.#awaited.size + this.#received.size;
  }
}

declare global {
  interface Window {
    __KESTRANE_HELD_REPLY__?: (token: unknown, body: unknown, via?: unknown, rest?: unknown) => boolean;
  }
}

let installed: HeldReplyReceiver | undefined;

/** The window's receiver, installed where the shell calls it on first use. */
export function heldReplyReceiver(target: Window = window): HeldReplyReceiver {
  if (installed === undefined || target.__KESTRANE_HELD_REPLY__ === undefined) {
    const receiver = new HeldReplyReceiver();
    target.__KESTRANE_HELD_REPLY__ = (token, body, _via, rest) => receiver.receive(token, body, rest);
    installed = receiver;
  }
  return installed;
}

/**
 * Claims the reply of command `cmd` held under `token` and resolves with what
 * was handed over (`parseHeldBody` reads it). Rejects with an `Error` when it
 * cannot be had (the bridge failing).
 */
export async function claimHeldReply(cmd: string, token: string, target: Window = window): Promise<HeldBody> {
  const receiver = heldReplyReceiver(target);
  receiver.expect(token);
  let status: number;
  try {
    // The claim is answered only once the receiver has the body.
    status = (await fetch(claimUrl(token), { method: 'POST' })).status;
  } catch (cause) {
    receiver.take(token);
    throw new Error(`the reply of command ${cmd} did not reach the page: ${String(cause)}`);
  }
  const body = receiver.take(token);
  // A held reply is never empty: an empty one is a body the engine could not read.
  if (status !== 204 || body === undefined || body.body === '') {
    throw new Error(`the reply of command ${cmd} was lost on its way to the page (status ${status})`);
  }
  return body;
}

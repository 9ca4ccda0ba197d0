/**
 * Large replies reach the page apart from their call: the back end answers
 * the call with a token, the page claims the reply with it, and the shell
 * hands the body to the receiver here, far quicker for megabytes than
 * reading them from the scheme: through the program's web process extension,
 * which makes the string from a memory file, or (without the extension) in
 * one script call with the string as its argument.
 */

/** The response header that says the call's reply is held under the token its body carries. */
export const HELD_REPLY_HEADER = 'Kestrane-Reply';

/** Where the page claims the reply held under `token`. */
export function claimUrl(token: string): string {
  return `ipc://localhost/held-reply/${encodeURIComponent(token)}`;
}

/** Bodies handed over for the tokens that calls of the page are waiting on; nothing else is kept. */
export class HeldReplyReceiver {
  readonly #awaited = new Set<string>();
  readonly #received = new Map<string, string>();

  /** A call of the page now waits for the body held under `token`. */
  expect(token: string): void {
    this.#awaited.add(token);
  }

  /** The shell hands over a body; false (and nothing kept) when no call waits for it. */
  receive(token: unknown, body: unknown): boolean {
    if (typeof token !== 'string' || typeof body !== 'string' || !this.#awaited.has(token)) return false;
    this.#awaited.delete(token);
    this.#received.set(token, body);
    return true;
  }

  /** The body handed over for `token`, taken out; the call no longer waits either way. */
  take(token: string): string | undefined {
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
    __KESTRANE_HELD_REPLY__?: (token: unknown, body: unknown) => boolean;
  }
}

let installed: HeldReplyReceiver | undefined;

/** The window's receiver, installed where the shell calls it on first use. */
export function heldReplyReceiver(target: Window = window): HeldReplyReceiver {
  if (installed === undefined || target.__KESTRANE_HELD_REPLY__ === undefined) {
    const receiver = new HeldReplyReceiver();
    target.__KESTRANE_HELD_REPLY__ = (token, body) => receiver.receive(token, body);
    installed = receiver;
  }
  return installed;
}

/**
 * Claims the reply of command `cmd` held under `token` and resolves with its
 * text. Rejects with an `Error` when it cannot be had (the bridge failing).
 */
export async function claimHeldReply(cmd: string, token: string, target: Window = window): Promise<string> {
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
  if (status !== 204 || body === undefined || body === '') {
    throw new Error(`the reply of command ${cmd} was lost on its way to the page (status ${status})`);
  }
  return body;
}

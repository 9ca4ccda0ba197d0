// A small W3C WebDriver client over HTTP. Every request has a deadline:
// a misconfigured session would otherwise wait forever.

import { request as httpRequest } from 'node:http';

import { trace } from './wait.js';

// A one-pixel box in the top left corner whose fully transparent background
// changes colour every frame: the page repaints it (and so sends frames)
// while nothing of its own changes, and no pixel of the picture differs.
const START_FRAMES = `
  if (!window.__kestraneFrames) {
    const box = document.createElement('div');
    box.setAttribute('aria-hidden', 'true');
    box.style.cssText =
      'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647;background:rgba(0,0,0,0)';
    document.documentElement.appendChild(box);
    let on = false;
    let frame = requestAnimationFrame(function next() {
      on = !on;
      box.style.background = on ? 'rgba(255,255,255,0)' : 'rgba(0,0,0,0)';
      frame = requestAnimationFrame(next);
    });
    window.__kestraneFrames = () => {
      cancelAnimationFrame(frame);
      box.remove();
      delete window.__kestraneFrames;
    };
  }`;
const STOP_FRAMES = 'window.__kestraneFrames?.();';

export class WebDriverError extends Error {
  constructor(message, { status, error } = {}) {
    super(message);
    this.status = status;
    this.error = error;
  }
}

export async function request(baseUrl, method, path, body, timeoutMs = 30_000) {
  const start = Date.now();
  try {
    return await send(baseUrl, method, path, body, timeoutMs);
  } finally {
    trace('driver', `${method} ${path.replace(/^\/session\/[^/]+/, '')} ${body?.script ?? ''}`, Date.now() - start);
  }
}

// node:http rather than fetch: a command costs the test process a third of
// fetch's CPU time, and the suite sends tens of thousands of them (every
// poll of a wait is one) on cores the program under test needs.
function send(baseUrl, method, path, body, timeoutMs) {
  const payload = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolveValue, reject) => {
    const fail = (message, details) => reject(new WebDriverError(`${method} ${path}: ${message}`, details));
    const req = httpRequest(baseUrl + path, {
      method,
      agent: false,
      headers:
        payload === undefined
          ? {}
          : { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(payload) },
    });
    const timer = setTimeout(() => req.destroy(new Error('The operation was aborted due to timeout')), timeoutMs);
    req.on('error', (cause) => {
      clearTimeout(timer);
      fail(cause.message);
    });
    req.on('response', (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => (text += chunk));
      response.on('error', (cause) => {
        clearTimeout(timer);
        fail(cause.message);
      });
      response.on('end', () => {
        clearTimeout(timer);
        let parsed;
        try {
          parsed = text ? JSON.parse(text) : {};
        } catch {
          fail(`malformed answer ${text.slice(0, 200)}`, { status: response.statusCode });
          return;
        }
        if (response.statusCode < 200 || response.statusCode > 299) {
          const value = parsed.value ?? {};
          fail(`${value.error ?? response.statusCode}: ${value.message ?? text}`, {
            status: response.statusCode,
            error: value.error,
          });
          return;
        }
        resolveValue(parsed.value);
      });
    });
    req.end(payload);
  });
}

/** WebDriver's values of the keys that type no character. */
export const KEY = {
  Tab: '\uE004',
  Enter: '\uE007',
  Shift: '\uE008',
  Control: '\uE009',
  Alt: '\uE00A',
  Escape: '\uE00C',
  End: '\uE010',
  Home: '\uE011',
  Up: '\uE013',
  Right: '\uE014',
  Down: '\uE015',
  Delete: '\uE017',
  F2: '\uE032',
  F10: '\uE03A',
};

/** How long a click or a typing waits for its element to be drawn. */
const ELEMENT_WAIT_MS = 20_000;

// Page side of Session.click. The press must come down on the element or
// inside it; so must the release and the click, unless the element is where it
// was at the press (something its press opened over it, a menu's backdrop, is
// then what the release meets) or its own press took it away. The first event
// that fails this marks the click missed, and it and every later one are kept
// from the page's own handlers.
const POINTER_EVENTS = [
  'pointerdown',
  'mousedown',
  'pointerup',
  'mouseup',
  'click',
  'dblclick',
  'auxclick',
  'contextmenu',
];
const ARM_CLICK_GUARD = `
  const element = arguments[0];
  window.__e2eClickGuard?.disarm();
  const guard = { missed: false, pressedAt: null };
  const types = ${JSON.stringify(POINTER_EVENTS)};
  const place = () => {
    const r = element.getBoundingClientRect();
    return [r.x, r.y, r.width, r.height].join();
  };
  const handle = (event) => {
    if (!event.isTrusted) return;
    if (!guard.missed) {
      if (guard.pressedAt === null) {
        if (element.isConnected && element.contains(event.target)) {
          guard.pressedAt = place();
          return;
        }
      } else if (!element.isConnected || element.contains(event.target) || place() === guard.pressedAt) {
        return;
      }
      guard.missed = true;
    }
    event.stopImmediatePropagation();
    event.preventDefault();
  };
  guard.disarm = () => {
    for (const type of types) window.removeEventListener(type, handle, true);
    if (window.__e2eClickGuard === guard) delete window.__e2eClickGuard;
  };
  for (const type of types) window.addEventListener(type, handle, true);
  window.__e2eClickGuard = guard;
`;
const DISARM_CLICK_GUARD = `
  const guard = window.__e2eClickGuard;
  if (guard === undefined) return false;
  guard.disarm();
  return guard.missed;
`;

/** One WebDriver session with the program. */

export class Session {
  constructor(baseUrl, id) {
    this.baseUrl = baseUrl;
    this.id = id;
  }

  command(method, path, body, timeoutMs) {
    return request(this.baseUrl, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  /** Runs `script` (a function body) in the page and returns its result. */
  execute(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  /** Runs `script` with a callback as its last argument; resolves with what it passes. */
  executeAsync(script, ...args) {
    return this.command('POST', '/execute/async', { script, args });
  }

  /**
   * Clicks the first element matching the CSS `selector`, as a pointer would,
   * and makes sure the click landed on it. The driver finds where the element
   * is and sends the pointer there a moment later: a list that changes in
   * between (a tree row added above by the file watcher) puts another element
   * under the pointer. The page is told beforehand which element the click is
   * for; a press that comes down on anything else reaches nothing in the page,
   * and the element is found again and clicked where it is then.
   *
   * With `button` (2 for the secondary one) the press is sent as pointer
   * actions at the element's centre, the same guard around it.
   */
  async click(selector, { button } = {}) {
    const press =
      button === undefined
        ? (id) => this.command('POST', `/element/${id}/click`, {})
        : (id, element) =>
            this.pointer([
              { type: 'pointerMove', x: 0, y: 0, origin: element },
              { type: 'pointerDown', button },
              { type: 'pointerUp', button },
            ]);
    await this.#onElement(selector, async (id, element) => {
      for (let attempt = 1; ; attempt++) {
        await this.execute(ARM_CLICK_GUARD, element);
        try {
          await press(id, element);
        } catch (error) {
          await this.#clickMissed();
          throw error;
        }
        if (!(await this.#clickMissed())) return;
        trace('click missed', selector, 0);
        if (attempt >= 5) throw new Error(`the click on ${selector} came down beside it ${attempt} times`);
        // The element may be gone by now: a stale reference makes the caller look it up again.
        await this.execute('arguments[0].isConnected;', element);
      }
    });
  }

  // Whether the last guarded click came down outside its element; the guard is gone afterwards.
  // A page that cannot answer (a native box open, a frame gone with the click) counts as landed.
  async #clickMissed() {
    try {
      return (await this.execute(DISARM_CLICK_GUARD)) === true;
    } catch {
      return false;
    }
  }

  /** Types `text` into the first element matching the CSS `selector`, as a keyboard would. */
  async type(selector, text) {
    await this.#onElement(selector, (id) => this.command('POST', `/element/${id}/value`, { text }));
  }

  // Finds the element and acts on it. An element the page has not drawn yet,
  // or one an overlay still covers, is waited for (up to ELEMENT_WAIT_MS); when the page redraws the element
  // between finding and acting (a list reloaded), it is looked up again, a few
  // times.
  async #onElement(selector, act) {
    const deadline = Date.now() + ELEMENT_WAIT_MS;
    for (let attempt = 1; ; attempt++) {
      let found;
      try {
        found = await this.command('POST', '/element', { using: 'css selector', value: selector });
      } catch (error) {
        if (Date.now() > deadline || !/no such element/.test(String(error?.message ?? error))) throw error;
        await new Promise((resolve) => setTimeout(resolve, 50));
        continue;
      }
      try {
        return await act(Object.values(found)[0], found);
      } catch (error) {
        const message = String(error?.message ?? error);
        // An overlay on its way out (a dialog just answered) still covers the
        // element for a moment: a pointer waits for it, up to the same limit.
        if (/element click intercepted/.test(message) && Date.now() <= deadline) {
          await new Promise((resolve) => setTimeout(resolve, 50));
          continue;
        }
        if (attempt >= 5 || !/stale element reference/.test(message)) throw error;
      }
    }
  }

  /** Sends the keyboard's `actions` ({ type: 'keyDown' | 'keyUp', value }) as one sequence. */
  keys(actions) {
    return this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  /**
   * Presses each group of keys in turn, as one sequence: the keys of a group
   * go down in order and come up in reverse, so `[KEY.Control, 's']` is
   * Ctrl+S and `[KEY.Enter]` one press of Enter.
   */
  chords(...groups) {
    const actions = [];
    for (const group of groups) {
      for (const value of group) actions.push({ type: 'keyDown', value });
      for (const value of [...group].reverse()) actions.push({ type: 'keyUp', value });
    }
    return this.keys(actions);
  }

  /** Types `text`, each character pressed and released. */
  typeText(text) {
    return this.keys(
      [...text].flatMap((value) => [
        { type: 'keyDown', value },
        { type: 'keyUp', value },
      ]),
    );
  }

  /** Sends the mouse's `actions` (pointerMove, pointerDown, pointerUp, pause) as one sequence. */
  pointer(actions) {
    return this.command('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    });
  }

  /** Presses and releases a button (the primary one, or 2 for the secondary) at a point of the viewport. */
  clickAt(x, y, button = 0) {
    return this.pointer([
      { type: 'pointerMove', x, y, origin: 'viewport' },
      { type: 'pointerDown', button },
      { type: 'pointerUp', button },
    ]);
  }

  /**
   * Presses the primary button at `from` ({x, y} of the viewport), moves
   * through `points`, each move taking `duration` ms, holds still for
   * `pause` ms and lets go.
   */
  drag(from, points, { duration, pause = 0 }) {
    return this.pointer([
      { type: 'pointerMove', x: from.x, y: from.y, origin: 'viewport' },
      { type: 'pointerDown', button: 0 },
      ...points.map(({ x, y }) => ({ type: 'pointerMove', x, y, origin: 'viewport', duration })),
      ...(pause > 0 ? [{ type: 'pause', duration: pause }] : []),
      { type: 'pointerUp', button: 0 },
    ]);
  }

  title() {
    return this.command('GET', '/title');
  }

  url() {
    return this.command('GET', '/url');
  }

  navigate(url) {
    return this.command('POST', '/url', { url });
  }

  windowRect() {
    return this.command('GET', '/window/rect');
  }

  /**
   * A PNG of the current window. The driver answers with the window's next
   * frame, and a window painted without compositing (as the program paints
   * on a machine without a GPU) sends a frame only when something on it
   * changes: an invisible pixel changes colour until the picture is taken.
   */
  async screenshotPng() {
    await this.execute(START_FRAMES).catch(() => undefined);
    try {
      return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
    } finally {
      await this.execute(STOP_FRAMES).catch(() => undefined);
    }
  }

  async end(timeoutMs = 10_000) {
    await this.command('DELETE', '', undefined, timeoutMs);
  }
}

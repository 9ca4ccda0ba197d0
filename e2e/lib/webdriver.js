// A small W3C WebDriver client over fetch. Every request has a deadline:
// a misconfigured session would otherwise wait forever.

export class WebDriverError extends Error {
  constructor(message, { status, error } = {}) {
    super(message);
    this.status = status;
    this.error = error;
  }
}

export async function request(baseUrl, method, path, body, timeoutMs = 30_000) {
  let response;
  try {
    response = await fetch(baseUrl + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
  } catch (cause) {
    throw new WebDriverError(`${method} ${path}: ${cause.message}`);
  }
  const text = await response.text();
  let parsed;
  try {
    parsed = text ? JSON.parse(text) : {};
  } catch {
    throw new WebDriverError(`${method} ${path}: malformed answer ${text.slice(0, 200)}`, { status: response.status });
  }
  if (!response.ok) {
    const value = parsed.value ?? {};
    throw new WebDriverError(`${method} ${path}: ${value.error ?? response.status}: ${value.message ?? text}`, {
      status: response.status,
      error: value.error,
    });
  }
  return parsed.value;
}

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

  /** Clicks the first element matching the CSS `selector`, as a pointer would. */
  async click(selector) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: selector });
    const id = Object.values(found)[0];
    await this.command('POST', `/element/${id}/click`, {});
  }

  /** Types `text` into the first element matching the CSS `selector`, as a keyboard would. */
  async type(selector, text) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: selector });
    const id = Object.values(found)[0];
    await this.command('POST', `/element/${id}/value`, { text });
  }

  /** Presses and releases the primary button at a point of the viewport, as a pointer would. */
  clickAt(x, y) {
    return this.command('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', x, y, origin: 'viewport' },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    });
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

  async screenshotPng() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  async end(timeoutMs = 10_000) {
    await this.command('DELETE', '', undefined, timeoutMs);
  }
}

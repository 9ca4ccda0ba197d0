// A sync failure as the writer reads it; loaded with the settings screen's texts.

import type { MessageParams } from '../i18n';

/** `url` as it may be shown: without a user name or password in it. */
export function addressWithoutCredentials(url: string): string {
  const text = url.trim();
  try {
    const parsed = new URL(text);
    parsed.username = '';
    parsed.password = '';
    return parsed.toString();
  } catch {
    return text.replace(/^([^/?#]*\/\/)[^/?#]*@/, '$1');
  }
}

const TRANSPORT_FAILURES = ['WebDAV connection test failed: ', 'Failed to list remote: WebDAV PROPFIND failed: '];

/**
 * A failure as the writer reads it: a server that cannot be reached is said
 * in plain words with what to check, the back end's text kept as detail;
 * anything else is shown as the back end words it.
 */
export function describeSyncFailure(
  error: string,
  url: string,
): { key: string; params: MessageParams; detail?: string } {
  const transport = TRANSPORT_FAILURES.find((prefix) => error.startsWith(prefix));
  if (transport !== undefined) {
    return {
      key: 'settings.sync.unreachable',
      params: { address: addressWithoutCredentials(url) },
      detail: error.slice(transport.length),
    };
  }
  return { key: 'settings.sync.failed', params: { error } };
}

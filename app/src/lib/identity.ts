import { version } from '../../package.json';

/** Product name shown in the window and the page. */
export const productName = 'Kestrane';

/** Product version, from the page's package; a test keeps it equal to the build's project version. */
export const productVersion: string = version;

/** The text the back end prints for `--version`. */
export function versionLine(): string {
  return `kestrane ${productVersion}`;
}

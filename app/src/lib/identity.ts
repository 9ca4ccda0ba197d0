/** Product name shown in the window and the page. */
export const productName = 'Kestrane';

/** Product version; kept in step with the back end's version line. */
export const productVersion = '0.2.10';

/** Title of the page before a project is open. */
export const appTitle = productName;

/** The text the back end prints for `--version`. */
export function versionLine(): string {
  return `kestrane ${productVersion}`;
}

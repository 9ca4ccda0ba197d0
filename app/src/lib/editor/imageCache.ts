// Data URIs of local pictures, so scrolling back to an image does not read
// the file again. Small and short-lived: pictures change on disk.

export const IMAGE_CACHE_SIZE = 64;
export const IMAGE_CACHE_TTL_MS = 30_000;

export class ImageCache {
  private readonly entries = new Map<string, { uri: string; at: number }>();
  constructor(private readonly now: () => number = Date.now) {}

  get(path: string): string | undefined {
    const e = this.entries.get(path);
    if (!e) return undefined;
    if (this.now() - e.at > IMAGE_CACHE_TTL_MS) {
      this.entries.delete(path);
      return undefined;
    }
    return e.uri;
  }

  set(path: string, uri: string): void {
    this.entries.delete(path);
    if (this.entries.size >= IMAGE_CACHE_SIZE) {
      const first = this.entries.keys().next().value;
      if (first !== undefined) this.entries.delete(first);
    }
    this.entries.set(path, { uri, at: this.now() });
  }
}

export const imageCache = new ImageCache();

/** Whether a source is used as written rather than read from disk. */
export function isRemoteSource(src: string): boolean {
  return /^(https?:|data:)/i.test(src);
}

/** `path` with "." and ".." steps taken (a ".." above the root stays at the root). */
export function normalPath(path: string): string {
  const parts: string[] = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') parts.pop();
    else parts.push(part);
  }
  return `${path.startsWith('/') ? '/' : ''}${parts.join('/')}`;
}

/**
 * Where a local picture named `src` in a document may be, in the order to
 * try: relative to the document's own folder (as Markdown means it, and as
 * the export reads it), then to the project folder (where pasted pictures are
 * named from). The source as written, then with its percent escapes decoded
 * (a link to "%E7%81%AF.png" names "灯.png"), each with "." and ".." steps taken.
 */
export function imagePathCandidates(projectDir: string, documentDir: string, src: string): string[] {
  let written = src.trim();
  if (written.startsWith('<') && written.endsWith('>')) written = written.slice(1, -1);
  const forms = [written];
  try {
    const decoded = decodeURI(written);
    if (decoded !== written) forms.push(decoded);
  } catch {
    // a stray "%": only the source as written
  }
  const folders = [documentDir, projectDir].filter((folder, i, all) => folder !== '' && all.indexOf(folder) === i);
  const out: string[] = [];
  for (const folder of folders.length > 0 ? folders : ['']) {
    for (const form of forms) {
      const path = normalPath(form.startsWith('/') || folder === '' ? form : `${folder}/${form}`);
      if (!out.includes(path)) out.push(path);
    }
  }
  return out;
}

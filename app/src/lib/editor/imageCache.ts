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

  /** Forgets the pictures read from these files; every picture when `paths` is null. */
  forget(paths: readonly string[] | null): void {
    if (paths === null) this.entries.clear();
    else for (const path of paths) this.entries.delete(path);
  }
}

export const imageCache = new ImageCache();

// Which file a picture link names is decided by the one rule in files/pictureLinks.
export {
  isRemotePicture as isRemoteSource,
  normalPath,
  pictureCandidates as imagePathCandidates,
} from '../files/pictureLinks';

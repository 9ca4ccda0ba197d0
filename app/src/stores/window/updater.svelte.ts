/** Where the window's update stands. */
export type UpdaterPhase = 'idle' | 'available' | 'downloading' | 'installing' | 'ready' | 'error';

/**
 * The update of this window: the version a check found, the download's
 * progress and how it ended. The banner and the progress box show it; the
 * update flow (`lib/updater`) drives it.
 */
export class UpdaterStore {
  #phase = $state<UpdaterPhase>('idle');
  #version = $state<string | null>(null);
  #notes = $state<string | null>(null);
  #downloaded = $state(0);
  #total = $state(0);
  #error = $state<string | null>(null);

  get phase(): UpdaterPhase {
    return this.#phase;
  }
  get version(): string | null {
    return this.#version;
  }
  get notes(): string | null {
    return this.#notes;
  }
  get downloaded(): number {
    return this.#downloaded;
  }
  get total(): number {
    return this.#total;
  }
  get error(): string | null {
    return this.#error;
  }
  /** Whole percent downloaded; 0 while the length is unknown. */
  get percent(): number {
    return this.#total > 0 ? Math.min(100, Math.round((this.#downloaded / this.#total) * 100)) : 0;
  }

  setAvailable(version: string, notes: string | null): void {
    this.#phase = 'available';
    this.#version = version;
    this.#notes = notes;
    this.#downloaded = 0;
    this.#total = 0;
    this.#error = null;
  }

  startDownload(total: number): void {
    this.#phase = 'downloading';
    this.#downloaded = 0;
    this.#total = total;
    this.#error = null;
  }

  recordChunk(bytes: number): void {
    this.#downloaded += bytes;
  }

  setInstalling(): void {
    this.#phase = 'installing';
  }

  setReady(): void {
    this.#phase = 'ready';
  }

  setError(text: string): void {
    this.#phase = 'error';
    this.#error = text;
  }

  reset(): void {
    this.#phase = 'idle';
    this.#version = null;
    this.#notes = null;
    this.#downloaded = 0;
    this.#total = 0;
    this.#error = null;
  }
}

// A writing period runs from the first edit to the next save or tear-down and
// collects the words it added to the document, less the words it deleted:
// the day's words then never exceed what the project gained, and the status
// bar and the statistics panel speak of the same figure.

export interface WritingStats {
  wordDelta: number;
  minutes: number;
}

export class WritingPeriod {
  private start: number | null = null;
  private lastCount = 0;
  private net = 0;

  // The page clock is read at each use, so a test can move it.
  constructor(private readonly now: () => number = () => Date.now()) {}

  get running(): boolean {
    return this.start !== null;
  }

  /** Starts a period at the first edit; later calls while one runs do nothing. */
  begin(currentCount: number): void {
    if (this.start !== null) return;
    this.start = this.now();
    this.lastCount = currentCount;
    this.net = 0;
  }

  feed(count: number): void {
    if (this.start === null) return;
    this.net += count - this.lastCount;
    this.lastCount = count;
  }

  /** Takes `count` as the new starting point without adding to the period (text that is not the writer's). */
  rebase(count: number): void {
    if (this.start !== null) this.lastCount = count;
  }

  /**
   * Ends the period. Returns what to record, or null when nothing ran or the
   * period is too short and empty to be worth a statistics entry.
   */
  end(finalCount?: number): WritingStats | null {
    if (this.start === null) return null;
    if (finalCount !== undefined) this.feed(finalCount);
    const minutes = Math.max(1, Math.round((this.now() - this.start) / 60_000));
    const wordDelta = this.net;
    this.start = null;
    this.net = 0;
    if (wordDelta === 0 && minutes < 2) return null;
    return { wordDelta, minutes };
  }
}

/** Phase names sent for failures carry at most this many characters of the message. */
export const PHASE_TEXT_LIMIT = 120;

/** The first `limit` characters of `text` (whole code points). */
export function cutText(text: string, limit: number = PHASE_TEXT_LIMIT): string {
  const characters = Array.from(text);
  return characters.length <= limit ? text : characters.slice(0, limit).join('');
}

/** The message of a thrown value, or its text when it has none. */
export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** Phase name of an uncaught error or rejection: the prefix, then the message cut to 120 characters. */
export function failurePhaseName(prefix: 'frontend.error:' | 'frontend.reject:', message: string): string {
  return prefix + cutText(message);
}

/** Phase name of a failed boot: the whole name, prefix included, cut to 120 characters. */
export function bootFailedPhaseName(message: string): string {
  return cutText(`frontend.main.boot-failed:${message}`);
}

export interface PhaseRecord {
  name: string;
  /** Milliseconds since the page's time origin. */
  at: number;
}

/** One row of the start-up report. */
export interface ReportRow {
  phase: string;
  'since_start (ms)': number;
  'delta (ms)': number;
}

/** One line of the back end's log of the page's start. */
export interface PhaseLine {
  name: string;
  sinceStartMs: number;
}

/** Where phases go; tests pass their own. */
export interface PhaseEnvironment {
  now(): number;
  /** Adds a performance mark; may throw. */
  mark(name: string): void;
  /** Sends phases, in order, to the back end's log in one call (`log_startup_phases`). */
  send(lines: PhaseLine[]): Promise<unknown>;
  console: Pick<Console, 'info' | 'warn' | 'table'>;
}

interface HeldLine extends PhaseLine {
  /** Whether a failure to send it is written to the console. */
  warn: boolean;
}

const oneDecimal = (ms: number) => Math.round(ms * 10) / 10;

/**
 * The page's start-up phases: recorded, sent to the back end's log, and
 * reported once. The lines of a normal start go to the back end together,
 * with the report, in one call; until then they are held in order. A failure
 * or a window shown by the timer sends what is held at once, and from then
 * on (as after the report) every line goes out as it comes.
 */
export class StartupPhases {
  #phases: PhaseRecord[] = [];
  #reported = false;
  #held: HeldLine[] = [];
  #holding = true;
  readonly #env: PhaseEnvironment;

  constructor(env: PhaseEnvironment) {
    this.#env = env;
  }

  /** The phases recorded so far, in order. */
  get recorded(): readonly PhaseRecord[] {
    return this.#phases;
  }

  /** Records a phase without sending it. */
  markPhase = (name: string): void => {
    this.#phases.push({ name, at: this.#env.now() });
    try {
      this.#env.mark(`kestrane.${name}`);
    } catch {
      // marks are a convenience for the developer tools only
    }
  };

  /** Records a phase, writes it to the console and sends it with its time since the page's origin. */
  logPhase = (name: string, detail?: unknown): void => {
    this.markPhase(name);
    this.#env.console.info(`[startup] ${name}` + (detail === undefined ? '' : ` ${JSON.stringify(detail)}`));
    this.#queue([{ name, sinceStartMs: this.#env.now(), warn: true }]);
  };

  /** Sends a phase that is not recorded (failures) at once, after what is held; a failure to send is ignored. */
  sendUnrecorded = (name: string): void => {
    this.#held.push({ name, sinceStartMs: this.#env.now(), warn: false });
    this.flush();
  };

  /** Sends what is held now; lines after this go out as they come. */
  flush = (): void => {
    this.#holding = false;
    const lines = this.#held;
    this.#held = [];
    if (lines.length === 0) return;
    const warn = lines.some((line) => line.warn);
    this.#env.send(lines.map(({ name, sinceStartMs }) => ({ name, sinceStartMs }))).catch((error) => {
      if (warn) this.#env.console.warn('[startup] invoke(log_startup_phase) failed', error);
    });
  };

  #queue(lines: HeldLine[]): void {
    this.#held.push(...lines);
    if (!this.#holding) this.flush();
  }

  /** The report rows: each phase's time since the first and since the previous, to one decimal. */
  reportRows(): ReportRow[] {
    const first = this.#phases[0]?.at ?? 0;
    return this.#phases.map((phase, i) => ({
      phase: phase.name,
      'since_start (ms)': oneDecimal(phase.at - first),
      'delta (ms)': i === 0 ? 0 : oneDecimal(phase.at - this.#phases[i - 1].at),
    }));
  }

  /**
   * Once per page: prints the report and sends every recorded phase again
   * with its time since the first phase, after the lines held, in one call.
   * Does nothing before any phase.
   */
  startupReport = (): void => {
    if (this.#reported || this.#phases.length === 0) return;
    this.#reported = true;
    const rows = this.reportRows();
    this.#env.console.table(rows);
    this.#held.push(...rows.map((row) => ({ name: row.phase, sinceStartMs: row['since_start (ms)'], warn: false })));
    this.flush();
  };
}

/** The line a go-to-line answer names: a whole number of at least 1 at its start (leading blanks skipped), else null. */
export function parseGotoLine(answer: string | null): number | null {
  if (answer === null) return null;
  const line = Number.parseInt(answer, 10);
  return Number.isFinite(line) && line >= 1 ? line : null;
}

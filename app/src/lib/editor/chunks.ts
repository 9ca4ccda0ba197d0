// Splitting a file too large to edit into smaller files: at level-one
// headings when there are several, else into runs of fixed length.

export const CHUNK_LINES = 5_000;

export interface Chunk {
  name: string;
  text: string;
}

const chunkName = (n: number) => `part-${String(n).padStart(3, '0')}`;

function byLineRuns(lines: string[]): Chunk[] {
  const chunks: Chunk[] = [];
  for (let i = 0; i < lines.length; i += CHUNK_LINES) {
    const text = lines.slice(i, i + CHUNK_LINES).map((l) => `${l}\n`).join('');
    chunks.push({ name: chunkName(chunks.length + 1), text });
  }
  return chunks;
}

export function splitIntoChunks(text: string): Chunk[] {
  const lines = text.split('\n');
  const chunks: Chunk[] = [];
  let current = '';
  for (const line of lines) {
    if (line.startsWith('# ') && current !== '') {
      chunks.push({ name: chunkName(chunks.length + 1), text: current });
      current = '';
    }
    current += `${line}\n`;
  }
  if (current !== '') chunks.push({ name: chunkName(chunks.length + 1), text: current });
  return chunks.length > 1 ? chunks : byLineRuns(lines);
}

/** The chunk folder's base: the file name without a final ".md", or "split". */
export function chunkBaseName(filePath: string): string {
  const name = filePath.split('/').pop() ?? '';
  const base = name.endsWith('.md') ? name.slice(0, -3) : name;
  return base === '' ? 'split' : base;
}

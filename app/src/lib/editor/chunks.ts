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
    const text = lines
      .slice(i, i + CHUNK_LINES)
      .map((l) => `${l}\n`)
      .join('');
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

export interface ChunkBackend {
  createDirectory(
    parentDir: string,
    name: string,
  ): Promise<{ status: 'ok'; data: string } | { status: 'error'; error: string }>;
  createFile(
    parentDir: string,
    filename: string,
  ): Promise<{ status: 'ok'; data: string } | { status: 'error'; error: string }>;
  writeFile(
    path: string,
    content: string,
  ): Promise<{ status: 'ok'; data: unknown } | { status: 'error'; error: string }>;
}

/**
 * Writes the chunks of a file into "{base}-chunks" in the project (a taken
 * name gets the back end's collision number). The large file is not changed.
 * Returns the number of chunks written, or null when the folder could not be made.
 */
export async function writeChunks(
  project: string,
  filePath: string,
  text: string,
  be: ChunkBackend,
): Promise<number | null> {
  const chunks = splitIntoChunks(text);
  const base = chunkBaseName(filePath);
  const dir = await be.createDirectory(project, `${base}-chunks`);
  if (dir.status === 'error') {
    console.error('Failed to create chunks directory:', dir.error);
    return null;
  }
  for (const chunk of chunks) {
    const made = await be.createFile(dir.data, `${chunk.name}.md`);
    // Write where the file was actually created; the name may have been bumped.
    const path = made.status === 'ok' ? made.data : `${dir.data}/${chunk.name}.md`;
    const written = await be.writeFile(path, chunk.text);
    if (written.status === 'error') throw new Error(written.error);
  }
  return chunks.length;
}

// The project the start-up figures open: 200 chapters of about 23 KB each
// (bench/startup.mjs, bench/page_copy.mjs).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const CHAPTERS = 200;

/** Writes the project into `home`/Novel; returns its folder, its first chapter and every chapter in order. */
export function makeProject(home) {
  const project = join(home, 'Novel');
  mkdirSync(project);
  const sentence =
    'The lighthouse keeper counted the ships that passed in the night, and wrote their names in a book that nobody read. ';
  const chapters = [];
  for (let i = 1; i <= CHAPTERS; i++) {
    const number = String(i).padStart(3, '0');
    const paragraphs = Array.from({ length: 40 }, (_, p) => sentence.repeat(4 + (p % 3)).trim());
    chapters.push(join(project, `chapter-${number}.md`));
    writeFileSync(chapters.at(-1), `# Chapter ${i}\n\n${paragraphs.join('\n\n')}\n`);
  }
  return { project, chapter: chapters[0], chapters };
}

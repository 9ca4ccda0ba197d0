// The two documents the editor benchmark opens, generated afresh into a
// scratch folder for every run: nothing of the writer's is ever opened.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const FOX = 'The quick brown fox jumps over the lazy dog and then runs away from the big cat in the dark forest.';

/** The page benchmark's document: a chapter every 100 lines, a section every 20, a blank line every 5. */
export function tallDocument(lines = 150_000) {
  const out = new Array(lines);
  for (let i = 0; i < lines; i++) {
    if (i % 100 === 0) out[i] = `# Chapter ${i / 100 + 1}`;
    else if (i % 20 === 0) out[i] = `## Section ${i / 20 + 1}`;
    else if (i % 5 === 0) out[i] = '';
    else out[i] = FOX;
  }
  return out.join('\n');
}

const SENTENCES = [
  'The ferry left before dawn, and nobody on the pier said what they were all thinking.',
  '她把信折好，放进外套的口袋里，没有再看一眼。',
  'Rain came in from the west; the lamps along the harbour wall went out one by one.',
  '“你确定吗？”他问。窗外的雨声盖过了回答。',
  'She counted the steps to the lighthouse twice, and got a different number each time.',
  '第二天早上，村子里的人都在谈论那艘没有名字的船。',
];

/** One long chapter of mixed English and Chinese prose, headings now and then, of about `bytes` bytes. */
export function longChapter(bytes = 5 * 1024 * 1024) {
  const parts = ['# The Long Chapter', ''];
  let size = 0;
  for (let paragraph = 0; size < bytes; paragraph++) {
    if (paragraph % 40 === 0) parts.push(`## Part ${paragraph / 40 + 1}`, '');
    const sentences = [];
    for (let s = 0; s < 6; s++) sentences.push(SENTENCES[(paragraph * 7 + s) % SENTENCES.length]);
    const line = sentences.join(' ');
    parts.push(line, '');
    size += Buffer.byteLength(line) + 2;
  }
  return parts.join('\n');
}

export const digest = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');

/** Writes both documents into `dir`; returns their paths and digests. */
export function writeDocuments(dir) {
  const documents = [
    { name: '5 MB chapter', path: join(dir, 'chapter-5mb.md'), text: longChapter() },
    { name: '150,000-line document', path: join(dir, 'kestrane-150k.md'), text: tallDocument() },
  ];
  for (const document of documents) {
    writeFileSync(document.path, document.text);
    document.bytes = Buffer.byteLength(document.text);
    document.lines = document.text.split('\n').length;
    document.firstLine = document.text.slice(0, document.text.indexOf('\n'));
    document.digest = digest(document.path);
    delete document.text;
  }
  return documents;
}

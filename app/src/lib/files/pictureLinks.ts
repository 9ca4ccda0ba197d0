// Where a picture link in a chapter points: the one rule the preview, the
// publishing, the upload of local pictures and the export all follow, and the
// link the editor writes for a picture it stores in the project.
//
// A link is read as Markdown means it, relative to the chapter's own folder,
// so that other Markdown tools find the picture too. Links written before the
// editor wrote them that way name the picture from the project folder
// (".kestrane/images/…" in a chapter of "第一卷/"); those are found there next,
// so existing projects keep their pictures.

/** The project's own folder of pasted and dropped pictures, from the project folder. */
export const PICTURES_FOLDER = '.kestrane/images';

/** Whether a target is used as written rather than read from disk: a web address or inline data. */
export function isRemotePicture(target: string): boolean {
  return /^(https?:|data:)/i.test(target.trim());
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

function withoutTrailingSlash(folder: string): string {
  return folder.length > 1 ? folder.replace(/\/+$/, '') : folder;
}

function inside(folder: string, path: string): boolean {
  return folder === '/' || path === folder || path.startsWith(`${folder}/`);
}

/**
 * The folders a chapter's relative links are read from, in order: its own
 * folder, then the project folder. Empty ones and repeats are left out.
 */
export function pictureFolders(projectDir: string, documentDir: string): string[] {
  const folders = [documentDir, projectDir].map(withoutTrailingSlash);
  return folders.filter((folder, i) => folder !== '' && folders.indexOf(folder) === i);
}

/** A place a link may lead to, and whether it was found from the link with its percent escapes decoded. */
export interface PictureCandidate {
  path: string;
  decoded: boolean;
}

/**
 * A link with its percent escapes decoded, every one of them ("%23" is a "#"
 * of a name, "%25" a "%"), as Pandoc and web pages read a link to a file;
 * null for a stray "%" or escapes that are no UTF-8 text.
 */
export function decodedLink(link: string): string | null {
  try {
    return decodeURIComponent(link);
  } catch {
    return null;
  }
}

/**
 * Where a local picture named `target` in a chapter of `documentDir` may be,
 * in the order to try: relative to the chapter's folder, then to the project
 * folder when that stays inside the project. The target as written, then with
 * its percent escapes decoded (a link to "%E7%81%AF.png" names "灯.png"), each
 * with "." and ".." steps taken; angle brackets around it are dropped.
 */
export function pictureCandidateForms(projectDir: string, documentDir: string, target: string): PictureCandidate[] {
  let written = target.trim();
  if (written.startsWith('<') && written.endsWith('>')) written = written.slice(1, -1);
  const forms = [{ text: written, decoded: false }];
  const decoded = decodedLink(written);
  if (decoded !== null && decoded !== written) forms.push({ text: decoded, decoded: true });
  const project = withoutTrailingSlash(projectDir);
  const folders = pictureFolders(projectDir, documentDir);
  const out: PictureCandidate[] = [];
  for (const folder of folders.length > 0 ? folders : ['']) {
    for (const form of forms) {
      const path = normalPath(form.text.startsWith('/') || folder === '' ? form.text : `${folder}/${form.text}`);
      // From the project folder only what lies in the project: that is where older links start.
      if (folder === project && folder !== withoutTrailingSlash(documentDir) && !inside(project, path)) continue;
      if (!out.some((candidate) => candidate.path === path)) out.push({ path, decoded: form.decoded });
    }
  }
  return out;
}

/** The places of `pictureCandidateForms`, in order. */
export function pictureCandidates(projectDir: string, documentDir: string, target: string): string[] {
  return pictureCandidateForms(projectDir, documentDir, target).map((candidate) => candidate.path);
}

/**
 * The first of `candidates` that `read` finds, with what it read; rejects
 * with the first candidate's failure (the place the link names as Markdown
 * reads it) when none is found.
 */
export async function readFirstFound<T>(
  candidates: readonly string[],
  read: (path: string) => Promise<{ status: 'ok'; data: T } | { status: 'error'; error: string }>,
): Promise<{ path: string; data: T }> {
  let failure = '';
  for (const path of candidates) {
    const answer = await read(path);
    if (answer.status === 'ok') return { path, data: answer.data };
    failure ||= answer.error;
  }
  throw new Error(failure || 'File not found');
}

/**
 * The link the editor writes for a picture stored as `name` in the project's
 * pictures folder, from a chapter in `documentDir`: relative to the chapter
 * ("../.kestrane/images/…" from "第一卷/"), which every Markdown tool reads.
 * A chapter outside the project (or without a folder) gets the link from the
 * project folder.
 */
export function storedPictureLink(projectDir: string, documentDir: string, name: string): string {
  const project = withoutTrailingSlash(projectDir);
  const folder = withoutTrailingSlash(documentDir);
  const own = `${PICTURES_FOLDER}/${name}`;
  if (folder === '' || project === '' || folder === project || !inside(project, folder)) return own;
  const depth = folder
    .slice(project === '/' ? 1 : project.length + 1)
    .split('/')
    .filter((part) => part !== '').length;
  return `${'../'.repeat(depth)}${own}`;
}

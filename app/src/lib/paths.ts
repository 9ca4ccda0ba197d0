// Path helpers shared by the page. Paths come from the back end as the
// system writes them; only "/" and "\" separate components.

/** The last component, ignoring trailing separators ("" for a root). */
export function baseName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, '');
  const at = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return trimmed.slice(at + 1);
}

/** Everything before the last component, without its trailing separator ("/" for a file at the root). */
export function dirName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, '');
  const at = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  if (at < 0) return '';
  return at === 0 ? trimmed[0] : trimmed.slice(0, at);
}

/** `name` inside `folder`, with one separator between them. */
export function joinPath(folder: string, name: string): string {
  return /[/\\]$/.test(folder) ? folder + name : `${folder}/${name}`;
}

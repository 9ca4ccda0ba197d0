// The editor's code: CodeMirror, the extensions and the session built on them.
// It is fetched once, by the first editor that mounts or earlier, as soon as
// the window knows a document will show (a folder or a file opening), so the
// first document need not wait for it.
import { withStrings } from '../i18n';
import { lazyModule } from '../lazy/lazyModule';
import type { EditorSession } from './session';

const loadSession = withStrings(['layout'], () => import('./session'));

/** The editor session's class, loaded on first use and shared by every editor. */
export const editorCode = lazyModule<typeof EditorSession>(() =>
  loadSession().then((module) => ({ default: module.EditorSession })),
);

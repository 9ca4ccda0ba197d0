// A project's tree, tabs and file operations over files in memory, for the
// tests of what the sidebar and the file commands do. Confirmations are
// answered with `confirmAnswer` and recorded; with `followLinks`, moves
// write the moved chapters' links anew as the page's do; with `project`,
// the tabs keep recovery copies there; `deleteQuestion` loads the question
// asked before a delete in place of its module.
import { opensInTab } from '../../lib/files/openable';
import { FileOperations } from '../project/fileOperations';
import { followMove } from '../project/followMoves';
import { i18n } from '../../lib/i18n';
import { FileTreeStore } from '../project/fileTree.svelte';
import { NoticeStore } from '../notices/notices.svelte';
import { TabsStore } from '../documents/tabs.svelte';
import { MemoryBackend } from './memoryBackend';

export async function fileWorkspace(
  files: Record<string, string | null>,
  confirmAnswer = true,
  options: {
    followLinks?: boolean;
    project?: string;
    deleteQuestion?: () => Promise<typeof import('../../lib/files/deleteQuestion')>;
  } = {},
) {
  const backend = new MemoryBackend(files);
  let next = 0;
  const asked: string[] = [];
  const tabs = new TabsStore({
    backend,
    ask: async ({ fileNames }) => {
      asked.push(fileNames);
      return 'save';
    },
    saveDialog: async () => null,
    newId: () => `t${++next}`,
    // A plug-in's page edits ".mood" files.
    opens: (path) => opensInTab(path, { claimed: (name) => name.endsWith('.mood'), isTextFile: backend.isTextFile }),
    ...(options.project ? { projectDir: () => options.project ?? null } : {}),
  });
  const tree = new FileTreeStore(backend, {
    view: { sort_mode: 'name-asc', show_hidden_files: false, wrap_file_names: false, sidebar_font_size: 14 },
    load: async () => undefined,
    writeView: async () => undefined,
  });
  const notices = new NoticeStore();
  const confirms: string[] = [];
  /** The buttons of each question asked, Cancel's first. */
  const buttons: [string, string][] = [];
  const clipboard: string[] = [];
  const recorded: string[] = [];
  const ops = new FileOperations({
    backend,
    tree,
    tabs,
    notices,
    confirm: async (message, { okLabel, cancelLabel }) => {
      confirms.push(message);
      buttons.push([cancelLabel, okLabel]);
      return confirmAnswer;
    },
    deleteQuestion: options.deleteQuestion ?? (() => import('../../lib/files/deleteQuestion')),
    writeClipboard: async (text) => void clipboard.push(text),
    recordLastUsedDir: async (folder) => void recorded.push(folder),
  });
  if (options.followLinks) {
    await i18n.loadParts(['layout']);
    ops.afterMove = (from, to) => followMove({ backend, tree, tabs, notices }, from, to);
  }
  await tree.open('/p');
  backend.calls.length = 0;
  return { backend, tabs, tree, notices, ops, confirms, buttons, clipboard, asked, recorded };
}

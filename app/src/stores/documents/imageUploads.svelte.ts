// The window's picture uploads: "upload all local images" on the active
// document, its progress, and the notices every upload gives. The upload
// code itself loads on first use, apart from the first screen.

import { withStrings } from '../../lib/i18n';
import type { NoticeStore } from '../notices/notices.svelte';
import { isScratchPath, type TabsStore } from './tabs.svelte';
import type { ProjectConfig } from '../../lib/ipc/bindings';

/** What the uploads read of the open project. */
export interface UploadProject {
  readonly dirPath: string | null;
  readonly config: ProjectConfig | null;
}

/** What the uploads work with: the window's notices, its tabs and its open project. */
export interface ImageUploadParts {
  notices: NoticeStore;
  tabs: Pick<TabsStore, 'activeTab' | 'documents'>;
  project: UploadProject;
}

export class ImageUploads {
  /** Progress of the running "upload all", for whoever shows it. */
  progress = $state<{ running: boolean; done: number; total: number }>({ running: false, done: 0, total: 0 });
  readonly #parts: ImageUploadParts;
  #progressNotice: number | null = null;
  #pendingNotice: number | null = null;

  constructor(parts: ImageUploadParts) {
    this.#parts = parts;
  }

  #showProgress(done: number, total: number): void {
    const { notices } = this.#parts;
    if (this.#progressNotice !== null) notices.dismiss(this.#progressNotice);
    this.#progressNotice = null;
    this.progress.running = done < total;
    this.progress.done = done;
    this.progress.total = total;
    if (done < total)
      this.#progressNotice = notices.show('imageHost.uploadingAll', { done, total }, undefined, { lasting: true });
  }

  /** Uploads the local pictures of the file at `path` (the active tab's when none is named). */
  uploadAllLocalImages = async (path?: string): Promise<void> => {
    if (this.progress.running) return;
    const { tabs, project } = this.#parts;
    const [{ runUploadAll, showUploadOutcome }, { sendingCommands }] = await Promise.all([
      withStrings(['imageHost', 'errors'], () => import('../../lib/imageHost/uploadAll'))(),
      import('../../lib/publish/commands'),
    ]);
    await runUploadAll({
      commands: sendingCommands,
      document: () => {
        const target = path ?? tabs.activeTab?.filePath;
        return target ? (tabs.documents.get(target) ?? null) : null;
      },
      isScratch: isScratchPath,
      projectDir: () => project.dirPath,
      preferredHost: () => project.config?.active_image_host_id,
      progress: (done, total) => this.#showProgress(done, total),
      notify: (notice) => showUploadOutcome(this.#parts.notices, notice),
    });
  };

  /**
   * Shows the upload results of the editor (paste, drop, the picture menu) as
   * the window's notices, and lets uploads use the project's preferred host.
   * The page's start calls it once; returns the function that stops listening.
   */
  start(target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window): () => void {
    const { notices, project } = this.#parts;
    // The editor's upload module loads with the editor; it is told the lookup as it loads.
    void import('../../lib/editor/imageHost').then(({ setPreferredImageHost }) =>
      setPreferredImageHost(() => project.config?.active_image_host_id),
    );
    const onToast = (event: Event): void => {
      const detail = (event as CustomEvent<{ kind: string; message: string }>).detail;
      if (!detail) return;
      // An upload's "uploading" notice goes once its result is shown.
      if (this.#pendingNotice !== null) notices.dismiss(this.#pendingNotice);
      this.#pendingNotice = null;
      if (detail.kind === 'error') notices.show('imageHost.uploadFailed', {}, detail.message);
      else if (detail.kind === 'info')
        this.#pendingNotice = notices.show('imageHost.notice', {}, detail.message, { lasting: true });
      else notices.show('imageHost.notice', {}, detail.message);
    };
    target.addEventListener('image-host-toast', onToast);
    return () => target.removeEventListener('image-host-toast', onToast);
  }
}

// The window's picture uploads: "upload all local images" on the active
// document, its progress, and the notices every upload gives.

import { liveImageHostCommands } from '../lib/imageHost/uploads';
import { runUploadAll, type UploadAllNotice } from '../lib/imageHost/uploadAll';
import { setPreferredImageHost } from '../lib/editor/imageHost';
import { notices } from './notices.svelte';
import { tabsStore, isScratchPath } from './tabs.svelte';
import type { ProjectConfig } from '../lib/ipc/bindings';

/** What the uploads read of the open project. */
export interface UploadProject {
  readonly dirPath: string | null;
  readonly config: ProjectConfig | null;
}

let project: UploadProject = { dirPath: null, config: null };

/** Progress of the running "upload all", for whoever shows it. */
export const uploadProgress = $state<{ running: boolean; done: number; total: number }>({ running: false, done: 0, total: 0 });

let progressNotice: number | null = null;
let pendingNotice: number | null = null;

function showProgress(done: number, total: number): void {
  if (progressNotice !== null) notices.dismiss(progressNotice);
  progressNotice = null;
  uploadProgress.running = done < total;
  uploadProgress.done = done;
  uploadProgress.total = total;
  if (done < total) progressNotice = notices.show('imageHost.uploadingAll', { done, total }, undefined, { lasting: true });
}

function showOutcome(notice: UploadAllNotice): void {
  if ('params' in notice) notices.show(notice.key, notice.params, 'detail' in notice ? notice.detail : undefined);
  else notices.show(notice.key, {}, 'detail' in notice ? notice.detail : undefined);
}

/** Uploads the local pictures of the file at `path` (the active tab's when none is named). */
export async function uploadAllLocalImages(path?: string): Promise<void> {
  if (uploadProgress.running) return;
  await runUploadAll({
    commands: liveImageHostCommands,
    document: () => {
      const target = path ?? tabsStore.activeTab?.filePath;
      return target ? (tabsStore.documents.get(target) ?? null) : null;
    },
    isScratch: isScratchPath,
    projectDir: () => project.dirPath,
    preferredHost: () => project.config?.active_image_host_id,
    progress: showProgress,
    notify: showOutcome,
  });
}

/**
 * Shows the upload results of the editor (paste, drop, the picture menu) as
 * the window's notices, and lets uploads use the project's preferred host.
 */
export function connectImageUploads(openProject: UploadProject, target: Pick<Window, 'addEventListener'> = window): void {
  project = openProject;
  setPreferredImageHost(() => project.config?.active_image_host_id);
  target.addEventListener('image-host-toast', (event) => {
    const detail = (event as CustomEvent<{ kind: string; message: string }>).detail;
    if (!detail) return;
    // An upload's "uploading" notice goes once its result is shown.
    if (pendingNotice !== null) notices.dismiss(pendingNotice);
    pendingNotice = null;
    if (detail.kind === 'error') notices.show('imageHost.uploadFailed', {}, detail.message);
    else if (detail.kind === 'info') pendingNotice = notices.show('imageHost.notice', {}, detail.message, { lasting: true });
    else notices.show('imageHost.notice', {}, detail.message);
  });
}

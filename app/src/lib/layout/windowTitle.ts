/** What the window title is made of. */
export interface TitleInputs {
  activeTab: { fileName: string; isDirty: boolean } | null;
  projectName: string;
  /** A project folder (not a single file) is open. */
  projectOpen: boolean;
  singleFileMode: boolean;
  appName: string;
}

/** The window title: "● " for unsaved changes, the file, the project and the application name. */
export function windowTitle({ activeTab, projectName, projectOpen, singleFileMode, appName }: TitleInputs): string {
  if (activeTab) {
    const dirty = activeTab.isDirty ? '● ' : '';
    const project = singleFileMode ? '' : ` — ${projectName}`;
    return `${dirty}${activeTab.fileName}${project} — ${appName}`;
  }
  return projectOpen && !singleFileMode ? `${projectName} — ${appName}` : appName;
}

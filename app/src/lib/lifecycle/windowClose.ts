// Closing a window or its last tab without losing unsaved text: the window's
// close request, the "close-tab" command and the question they share.

import type { UnsavedAnswer, UnsavedPrompt } from './unsavedPrompt';

/** What the close flows need of the window's tabs. */
export interface ClosingTabs {
  /** Dirty tabs of every pane, pane by pane in tab order. */
  readonly dirtyTabs: readonly { fileName: string; filePath: string }[];
  /** The active tab of the active pane, or null. */
  readonly activeTabId: string | null;
  /** A Save dialog of a Save As is open: a close would ask a second one. */
  readonly saveDialogOpen?: boolean;
  /** The last Save As (its dialog, then its write), or null. */
  readonly savingAs?: Promise<unknown> | null;
  closeTab(tabId: string): Promise<boolean>;
  /** `failed` hears of each file whose write failed, by its name. */
  saveAllDirty(failed?: (name: string, error: string) => void): Promise<boolean>;
  /**
   * Save As for the untitled files with unsaved text (their own place is the
   * program's cache); false when one was not saved. `told` hears of a write
   * that failed.
   */
  saveUntitledAs?(folder?: string, told?: { failed?(name: string, error: string): void }): Promise<boolean>;
  closeAll(): void;
  /** The writer let the unsaved text go ("Don't Save"): its recovery copies go too. */
  letUnsavedGo?(): void;
  /**
   * The window goes once what it writes on its own is written: the returned
   * function gives the text typed from now on its recovery copy.
   */
  keepTypedFrom?(): () => Promise<unknown>;
}

/** What the close flows need of the folder or file the window shows. */
export interface ClosingWorkspace {
  readonly projectDir: string | null;
  readonly singleFileMode: boolean;
  /** Back to the welcome screen. */
  closeProject(): void;
}

export interface WindowCloseEnvironment {
  tabs: ClosingTabs;
  workspace: ClosingWorkspace;
  ask(prompt: UnsavedPrompt): Promise<UnsavedAnswer>;
  /** The save button's text for the window question. */
  saveLabel(): string;
  destroyWindow(): Promise<unknown>;
  /**
   * What the window writes on its own before it goes (its draft note), once
   * the writer has answered; the window waits for it a few seconds at most.
   * False: it could not be written, the writer was told why, and the window stays.
   */
  beforeDestroy?(): Promise<unknown>;
  /** Tells the writer an untitled file could not be written where they chose (the window stays). */
  untitledNotSaved?(name: string, error: string): void;
  /** Tells the writer a file could not be saved (the window stays). */
  notSaved?(name: string, error: string): void;
  /**
   * Tells the shell the window stays after its close request, so that a
   * restart waiting for every window to close does not happen.
   */
  declineClose(): Promise<unknown>;
  console: Pick<Console, 'error'>;
}

/** How long a closing window waits for what it writes on its own. */
export const BEFORE_DESTROY_MS = 5000;

/** Waits for `work`, for BEFORE_DESTROY_MS at most. */
async function within(work: Promise<unknown> | undefined): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (work) await Promise.race([work, new Promise((resolve) => (timer = setTimeout(resolve, BEFORE_DESTROY_MS)))]);
  clearTimeout(timer);
}

/**
 * One window's close handling. A close request asks about every dirty tab;
 * "close-tab" closes the active tab and, once its pane is empty, the single
 * file or the window. Nothing with unsaved text goes without a question.
 */
export class WindowClose {
  readonly #env: WindowCloseEnvironment;
  #confirmed = false;
  #closingTab: Promise<void> | null = null;
  /** The close request being answered. */
  #request: Promise<boolean> | null = null;

  constructor(env: WindowCloseEnvironment) {
    this.#env = env;
  }

  /** Whether the window is on its way to being destroyed. */
  get confirmed(): boolean {
    return this.#confirmed;
  }

  /**
   * The window's close request (its close button, the menu, Quit, a restart).
   * One that comes while a Save dialog or the tab's own question is open goes
   * on once that is answered. Resolves whether the window went; when it
   * stays, the shell is told.
   */
  onCloseRequested = (): Promise<boolean> =>
    // One question, and one wait for what the window writes, at a time: a
    // second request meanwhile (the close button again, Quit, a restart) adds
    // none and has the first one's answer.
    (this.#request ??= this.#answerRequest().finally(() => (this.#request = null)));

  async #answerRequest(): Promise<boolean> {
    const went = await this.#closeOnRequest();
    if (!went) {
      await this.#env.declineClose().catch((error: unknown) => {
        this.#env.console.error('[lifecycle] could not tell the shell the window stays:', error);
      });
    }
    return went;
  }

  async #closeOnRequest(): Promise<boolean> {
    try {
      // The tab's own question, or a Save dialog, is answered first; the close goes on after it.
      await this.#closingTab;
      await this.#env.tabs.savingAs?.catch(() => undefined);
      if (!this.#confirmed && !(await this.#mayDropUnsaved())) return false;
      return await this.#destroy();
    } catch (error) {
      this.#env.console.error('[lifecycle] close-request handling failed:', error);
      return false;
    }
  }

  /** The "close-tab" command; a second run while one goes on does nothing. */
  closeTab = async (): Promise<void> => {
    if (this.#closingTab || this.#env.tabs.saveDialogOpen) return;
    const closing = this.#closeActiveTab().catch((error: unknown) => {
      this.#env.console.error('[lifecycle] close-tab failed:', error);
    });
    this.#closingTab = closing;
    await closing;
    this.#closingTab = null;
  };

  async #closeActiveTab(): Promise<void> {
    const { tabs, workspace } = this.#env;
    const active = tabs.activeTabId;
    if (active === null) {
      // The other pane may still hold unsaved text.
      if (await this.#mayDropUnsaved()) await this.#destroy();
      return;
    }
    await tabs.closeTab(active);
    if (tabs.activeTabId !== null) return;
    if (workspace.singleFileMode) {
      if (!(await this.#mayDropUnsaved())) return;
      tabs.closeAll();
      workspace.closeProject();
    } else if (workspace.projectDir === null) {
      if (await this.#mayDropUnsaved()) await this.#destroy();
    }
  }

  /** Asks about every dirty tab; true when the writer let them go (saved or discarded). */
  async #mayDropUnsaved(): Promise<boolean> {
    const dirty = this.#env.tabs.dirtyTabs;
    if (dirty.length === 0) return true;
    // A file open in both panes is one file to ask about.
    const files = new Map(dirty.map((tab) => [tab.filePath, tab.fileName]));
    const answer = await this.#env.ask({
      fileNames: [...files.values()].join(', '),
      saveLabel: this.#env.saveLabel(),
    });
    if (answer === 'cancel') return false;
    if (answer !== 'save') {
      this.#env.tabs.letUnsavedGo?.();
      return true;
    }
    const { tabs } = this.#env;
    const failed = (name: string, error: string) => this.#env.untitledNotSaved?.(name, error);
    if (tabs.saveUntitledAs && !(await tabs.saveUntitledAs(undefined, { failed }))) return false;
    // Text typed while the saves ran is unsaved again.
    return (await tabs.saveAllDirty(this.#env.notSaved)) && tabs.dirtyTabs.length === 0;
  }

  async #destroy(): Promise<boolean> {
    this.#confirmed = true;
    // The writer may still type while the window waits: that text has no
    // question left to ask, so it goes to its recovery copy, offered at the next start.
    const typed = this.#env.tabs.keepTypedFrom?.();
    let stays = false;
    await within(
      this.#env.beforeDestroy?.().then(
        (written) => void (stays = written === false),
        (error: unknown) => {
          this.#env.console.error('[close] writing before the window goes failed:', error);
        },
      ),
    );
    if (stays) {
      this.#confirmed = false;
      return false;
    }
    await within(typed?.());
    await this.#env.destroyWindow();
    return true;
  }
}

// The program's desktop as a person at the keyboard sees it: its display,
// the native dialogs it shows and keys typed into whichever window has the
// input focus. xdotool and xprop act on the display the program runs on.

import { execFileSync } from 'node:child_process';

import { waitFor } from './wait.js';

/** The display of a started program, read from its own environment. */
export function desktopOf(program) {
  const theirs = program.programEnvironment();
  return new Desktop({ DISPLAY: theirs.DISPLAY, XAUTHORITY: theirs.XAUTHORITY });
}

export class Desktop {
  constructor(display) {
    this.display = display;
  }

  #x11(command, args) {
    return execFileSync(command, args, {
      env: { ...process.env, ...this.display },
      timeout: 10_000,
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    });
  }

  /** X ids of the dialog windows on screen (no window manager frames them). */
  dialogWindows() {
    let visible;
    try {
      visible = this.#x11('xdotool', ['search', '--onlyvisible', '--name', '']).split('\n').filter(Boolean);
    } catch {
      return [];
    }
    return visible.filter((id) => {
      try {
        return this.#x11('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE']).includes('_NET_WM_WINDOW_TYPE_DIALOG');
      } catch {
        return false;
      }
    });
  }

  /** Types keys into whichever window has the input focus ("ctrl+comma", "F10 Down Return"). */
  pressKeys(keys) {
    this.#x11('xdotool', ['key', '--clearmodifiers', '--delay', '80', ...keys.split(' ')]);
  }

  /** Types text as characters into the focused window. */
  typeText(text) {
    this.#x11('xdotool', ['type', '--delay', '20', text]);
  }

  /**
   * Waits for the one dialog on screen, gives it the focus as a window
   * manager would, lets `answer` type into it and waits until it is gone.
   */
  async answerDialog(answer) {
    const [dialog] = await waitFor('a dialog on screen', () => {
      const found = this.dialogWindows();
      return found.length === 1 && found;
    });
    this.#x11('xdotool', ['windowfocus', '--sync', dialog]);
    await answer(this);
    await waitFor('the dialog to close', () => this.dialogWindows().length === 0);
  }

  /**
   * Chooses `folder` in the native folder chooser by typing its path: a
   * leading "/" opens the chooser's location field (keys typed in the same
   * burst are lost while it appears, so the rest follows as a second burst),
   * and the final separator makes it take the folder itself.
   */
  chooseFolder(folder) {
    return this.answerDialog(async (desktop) => {
      desktop.typeText('/');
      desktop.typeText(`${folder.replace(/^\/+|\/+$/g, '')}/`);
      desktop.pressKeys('Return');
    });
  }
}

// The program's desktop as a person at the keyboard sees it: its display,
// the native dialogs it shows and keys typed into whichever window has the
// input focus. xdotool, xprop, xclip and xwd act on the display the program runs on.

import { execFileSync, spawn } from 'node:child_process';
import { dirname, join } from 'node:path';

import { encodePng } from './png.js';
import { binary } from './program.js';
import { waitFor } from './wait.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The test build's stand-in for a file manager, built beside the program. */
const dragSource = join(dirname(binary), 'kestrane_test_drag_source');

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

  /**
   * X ids of the windows on screen whose type matches `types` (a pattern of
   * the shell's `case`). One shell asks xdotool and then xprop of each
   * window: each helper started from the test's own process costs it far more
   * CPU time than from a small shell, and waits ask this at every poll.
   */
  #windowsOfType(types) {
    const script = `for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
      case "$(xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null)" in ${types}) echo "$id" ;; esac
    done`;
    try {
      return this.#x11('sh', ['-c', script]).split('\n').filter(Boolean);
    } catch {
      return [];
    }
  }

  /** X ids of the dialog windows on screen (no window manager frames them). */
  dialogWindows() {
    return this.#windowsOfType('*_NET_WM_WINDOW_TYPE_DIALOG*');
  }

  /** The title of the window `id` (a dialog's, as the toolkit set it). */
  windowTitle(id) {
    return this.#x11('xdotool', ['getwindowname', id]).trim();
  }

  /**
   * Drags `paths` from a file manager's window onto the point `to` of the
   * screen with the pointer, as a person would, and lets go. Resolves with
   * the action the drop ended in ("copy", or "none" when nothing took it).
   */
  async dragFiles(paths, { to: [x, y], from = [1100, 40] }) {
    const source = spawn(dragSource, [String(from[0]), String(from[1]), ...paths], {
      env: { ...process.env, ...this.display },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let output = '';
    source.stdout.on('data', (chunk) => (output += chunk));
    try {
      await waitFor('the drag source on screen', () => output.includes('ready'));
      const [startX, startY] = [from[0] + 30, from[1] + 30];
      this.#x11('xdotool', ['mousemove', '--sync', String(startX), String(startY)]);
      this.#x11('xdotool', ['mousedown', '1']);
      // Small steps: the drag starts past a threshold, and each move over
      // the window is a drag motion it answers.
      const steps = 25;
      for (let i = 1; i <= steps; i += 1) {
        const px = Math.round(startX + ((x - startX) * i) / steps);
        const py = Math.round(startY + ((y - startY) * i) / steps);
        this.#x11('xdotool', ['mousemove', String(px), String(py)]);
        await sleep(40);
      }
      // A few moves in place: the window learns what is dragged only after the first.
      for (let i = 0; i < 5; i += 1) {
        this.#x11('xdotool', ['mousemove', String(x + (i % 2)), String(y)]);
        await sleep(80);
      }
      this.#x11('xdotool', ['mouseup', '1']);
      const finished = await waitFor('the drag to end', () => /finished (\w+)/.exec(output));
      return finished[1];
    } finally {
      source.kill();
    }
  }

  /** Where the window `id` stands on the display: {x, y, width, height}. */
  windowBox(id) {
    const shell = this.#x11('xdotool', ['getwindowgeometry', '--shell', id]);
    const value = (name) => Number(new RegExp(`^${name}=(\\d+)$`, 'm').exec(shell)?.[1]);
    return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
  }

  /**
   * A PNG of the whole display as a person sees it, native dialogs included
   * (a page screenshot shows the web view alone). Without a compositor the
   * display's own image leaves a dialog drawn with transparency black, so
   * each dialog is taken from its own window and laid over it.
   */
  screenshot() {
    const { width, rows } = this.#image(['-root']);
    for (const id of this.dialogWindows()) {
      const box = this.windowBox(id);
      const dialog = this.#image(['-id', id]);
      dialog.rows.forEach((row, y) => {
        const target = rows[box.y + y];
        if (!target) return;
        const from = Math.max(0, -box.x) * 4;
        const to = Math.min(dialog.width, width - box.x) * 4;
        if (to > from) target.splice(box.x * 4 + from, to - from, ...row.slice(from, to));
      });
    }
    return encodePng(width, rows);
  }

  /** xwd's image of a window as RGBA rows: 24 or 32 bits a pixel, its colours found through its own masks. */
  #image(which) {
    const xwd = execFileSync('xwd', [...which, '-silent'], {
      env: { ...process.env, ...this.display },
      timeout: 10_000,
      maxBuffer: 64 * 1024 * 1024,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const field = (index) => xwd.readUInt32BE(index * 4);
    const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, colours] = [
      field(0),
      field(4),
      field(5),
      field(7),
      field(11),
      field(12),
      field(19),
    ];
    if (bitsPerPixel !== 24 && bitsPerPixel !== 32) throw new Error(`xwd gave ${bitsPerPixel} bits per pixel`);
    const size = bitsPerPixel / 8;
    // A colour's bits, moved down from where its mask's lowest bit stands.
    const channel = (pixel, mask) => ((pixel & mask) >>> (31 - Math.clz32(mask & -mask))) & 0xff;
    const [red, green, blue] = [field(14), field(15), field(16)];
    const start = headerSize + colours * 12;
    const rows = [];
    for (let y = 0; y < height; y += 1) {
      const row = new Array(width * 4);
      for (let x = 0; x < width; x += 1) {
        const at = start + y * bytesPerLine + x * size;
        const pixel = byteOrder === 0 ? xwd.readUIntLE(at, size) : xwd.readUIntBE(at, size);
        row[x * 4] = channel(pixel, red);
        row[x * 4 + 1] = channel(pixel, green);
        row[x * 4 + 2] = channel(pixel, blue);
        row[x * 4 + 3] = 0xff;
      }
      rows.push(row);
    }
    return { width, rows };
  }

  /** Types keys into whichever window has the input focus ("ctrl+comma", "F10 Down Return"). */
  pressKeys(keys) {
    this.#x11('xdotool', ['key', '--clearmodifiers', '--delay', '80', ...keys.split(' ')]);
  }

  /** How many of the menu bar's menus are on screen (a submenu counts as one more). */
  openMenus() {
    return this.#windowsOfType('*_NET_WM_WINDOW_TYPE_DROPDOWN_MENU* | *_NET_WM_WINDOW_TYPE_POPUP_MENU*').length;
  }

  /**
   * Opens the menu bar with F10 and, once its first menu is on screen, types
   * `keys` into it. Keys typed before the menu is up would go to the page
   * (the toolkit opens it a frame or more later on a busy machine). With
   * `submenu`, the last key (Return) waits for the submenu the keys before
   * it opened.
   */
  async pressInMenu(keys, { submenu = false } = {}) {
    // On a machine busy with builds an F10 was seen to open nothing for a
    // minute while the program answered its bridge: as a writer would, it
    // is pressed again when no menu has come for a few seconds (never while
    // one is open, which F10 would close).
    this.pressKeys('F10');
    let pressed = Date.now();
    await waitFor('the menu bar open', () => {
      if (this.openMenus() >= 1) return true;
      if (Date.now() - pressed >= 5000) {
        this.pressKeys('F10');
        pressed = Date.now();
      }
      return false;
    });
    if (!submenu) {
      this.pressKeys(keys);
      return;
    }
    const steps = keys.split(' ');
    const last = steps.pop();
    this.pressKeys(steps.join(' '));
    await waitFor('the submenu open', () => this.openMenus() >= 2);
    this.pressKeys(last);
  }

  /** Types text as characters into the focused window. */
  typeText(text) {
    this.#x11('xdotool', ['type', '--delay', '20', text]);
  }

  /**
   * Waits for the one dialog on screen, gives it the focus as a window
   * manager would, lets `answer` type into it and waits until it is gone (a
   * box that the answer brings up next may be on screen by then).
   */
  async answerDialog(answer) {
    const [dialog] = await waitFor('a dialog on screen', () => {
      const found = this.dialogWindows();
      return found.length === 1 && found;
    });
    this.#x11('xdotool', ['windowfocus', '--sync', dialog]);
    await answer(this);
    await waitFor('the dialog to close', () => !this.dialogWindows().includes(dialog));
  }

  /**
   * The whole text of the focused text field: selecting it all (ctrl+a)
   * makes the field offer it as the display's primary selection, read here
   * with xclip. Throws while the field takes no keys (the selection stays
   * another's or no one's) or shows another text than `expected`.
   */
  #fieldShows(expected) {
    this.pressKeys('ctrl+a');
    let shown;
    try {
      shown = this.#x11('xclip', ['-o', '-selection', 'primary']);
    } catch {
      shown = null;
    }
    if (shown !== expected)
      throw new Error(`the focused field shows ${JSON.stringify(shown)}, not ${JSON.stringify(expected)}`);
    return true;
  }

  /**
   * Types `path` over the name the focused Save dialog proposes and presses
   * Return once its name field shows the whole path: keys that come before
   * the field takes them are dropped by the toolkit, so the path is typed
   * again until it shows.
   */
  async typeSavePath(path) {
    await waitFor(`the name field to show ${path}`, () => {
      this.pressKeys('ctrl+a');
      this.typeText(path);
      return this.#fieldShows(path);
    });
    this.pressKeys('Return');
  }

  /**
   * Chooses `folder` in the native folder chooser by typing its path, as a
   * person who watches the screen does. A "/" opens the chooser's location
   * field with "/" in it and gives it the focus, but the field takes keys only
   * once it is on screen, a frame later: the toolkit drops the keys that come
   * before. So the path is typed only when the field shows "/" (selected, and
   * typed over), and Return pressed only when it shows the whole path. The
   * final separator makes it take the folder itself. The folder must have no
   * subfolder (hidden ones count, e.g. the `.kestrane` of a folder opened
   * before): the location field completes the typed "…/folder/" inline with
   * an only subfolder's name, and on a busy machine that completion can come
   * after the last key, so Return would choose the subfolder instead.
   */
  chooseFolder(folder) {
    const path = `/${folder.replace(/^\/+|\/+$/g, '')}/`;
    return this.answerDialog(async (desktop) => {
      desktop.typeText('/');
      await waitFor('the location field on screen', () => desktop.#fieldShows('/'));
      desktop.typeText(path);
      await waitFor(`the location field to show ${path}`, () => desktop.#fieldShows(path));
      desktop.pressKeys('Return');
    });
  }
}

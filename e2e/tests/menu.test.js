import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Desktop } from '../lib/desktop.js';
import { binary, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The program writes the menu bar it installs here (test builds only).
const dumpDir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-menu-'));
const dumpPath = join(dumpDir, 'menu.txt');
process.env.KESTRANE_TEST_MENU_DUMP = dumpPath;

// The 54 keys of the menu's labels, in their declared order (the standard items last).
const LABEL_KEYS = [
  'file_menu',
  'edit_menu',
  'view_menu',
  'window_menu',
  'help_menu',
  'about_kestrane',
  'settings',
  'new_file',
  'new_window',
  'new_project',
  'open_directory',
  'open_recent',
  'no_recent',
  'switch_project',
  'rename_file',
  'move_file',
  'save_as_template',
  'export_project',
  'close_tab',
  'find_in_project',
  'go_to_line',
  'bold',
  'italic',
  'strikethrough',
  'insert_link',
  'inline_code',
  'toggle_heading',
  'copy_rich_text',
  'copy_plain_text',
  'simplified_to_traditional',
  'traditional_to_simplified',
  'generate_pinyin',
  'command_palette',
  'toggle_sidebar',
  'toggle_outline',
  'toggle_zen',
  'toggle_draft',
  'toggle_snapshot',
  'toggle_stats',
  'toggle_template',
  'toggle_mindmap',
  'toggle_split',
  'check_for_updates',
  'quit',
  'close_window',
  'undo',
  'redo',
  'cut',
  'copy',
  'paste',
  'select_all',
  'minimize',
  'maximize',
  'fullscreen',
];

let program;
let mainHandle;
let secondHandle;
let display;
let marks = 0;

// The display and its key of the program under test, read from its own
// environment: the harness chose them.
function programDisplay(marker) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`).replace(/ \(deleted\)$/, '') !== binary) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0');
      if (!environ.includes(`KESTRANE_E2E_RUN=${marker}`)) continue;
      const value = (name) => environ.find((line) => line.startsWith(`${name}=`))?.slice(name.length + 1);
      return { DISPLAY: value('DISPLAY'), XAUTHORITY: value('XAUTHORITY') };
    } catch {
      // gone, or not ours to read
    }
  }
  return undefined;
}

// Types keys as a person would, into whichever window has the input focus.
function pressKeys(keys) {
  execFileSync('xdotool', ['key', '--clearmodifiers', '--delay', '100', ...keys.split(' ')], {
    env: { ...process.env, ...display },
    timeout: 10_000,
  });
}

async function switchTo(handle) {
  await program.session.command('POST', '/window', { handle });
}

// Every "menu-command" this window's page receives, kept in order, and the
// marks the test sends every window after them.
async function recordMenuCommands() {
  await program.session.executeAsync(`
    const done = arguments[0];
    const ipc = window.__KESTRANE_IPC__;
    window.__menuCommands = [];
    window.__marks = [];
    Promise.all([
      ipc.listen('menu-command', (e) => window.__menuCommands.push(e.payload)),
      ipc.listen('e2e-mark', (e) => window.__marks.push(e.payload)),
    ]).then(() => done(true));
  `);
}

async function menuCommands(handle) {
  await switchTo(handle);
  return program.session.execute('return window.__menuCommands;');
}

async function focus(handle) {
  await switchTo(handle);
  await program.takeFocus();
}

// Sends `keys` to the window `into` and waits until some window's page has
// heard of it; returns what each window heard.
async function commandsAfterKeys(into, keys) {
  await focus(into);
  const before = [...(await menuCommands(mainHandle)), ...(await menuCommands(secondHandle))].length;
  pressKeys(keys);
  await waitFor('a menu command to arrive', async () => {
    const heard = [...(await menuCommands(mainHandle)), ...(await menuCommands(secondHandle))];
    return heard.length > before;
  });
  // A mark sent to every window after the command: a window's events arrive
  // in order, so once both have the mark, a second delivery of the command
  // would have arrived too.
  const mark = (marks += 1);
  await program.invoke('plugin:event|emit', { event: 'e2e-mark', payload: mark });
  for (const handle of [mainHandle, secondHandle]) {
    await switchTo(handle);
    await waitFor('the mark in every window', () =>
      program.session.execute('return window.__marks.includes(arguments[0]);', mark),
    );
  }
  return { main: await menuCommands(mainHandle), second: await menuCommands(secondHandle) };
}

function menuDump() {
  return readFileSync(dumpPath, 'utf8');
}

before(async () => {
  program = await startProgram();
  await program.waitForPage();
  mainHandle = await program.session.command('GET', '/window');
  await recordMenuCommands();
  ({ handle: secondHandle } = await program.session.command('POST', '/window/new', { type: 'window' }));
  await switchTo(secondHandle);
  await program.waitForPage();
  await recordMenuCommands();
  display = await waitFor('the program to run', () => programDisplay(program.marker));
});

after(async () => {
  await program?.stop();
  rmSync(dumpDir, { recursive: true, force: true });
});

test('the page rebuilds the start-up menu bar with its own English labels and no recent projects', async () => {
  // The back end starts with its defaults; the page then sends the labels of its language.
  const dump = await waitFor('the page labels', () => {
    const text = menuDump();
    return text.includes('Open Settings') && text;
  });
  assert.match(dump, /^Kestrane\n {2}About Kestrane -> app\.about\n/);
  assert.match(dump, /\n {2}Open Settings -> win\.menu-command 'open-settings' \[<Control>comma\]\n/);
  assert.match(dump, /\n {4}No Recent Projects -> win\.menu-unavailable 'open-recent:__none__'\n/);
  assert.match(dump, /\n {2}_Quit -> app\.quit \[<Control>q\]\n/);
});

test('an accelerator reaches only the page of the window it was typed into', async () => {
  assert.deepEqual(await commandsAfterKeys(mainHandle, 'ctrl+comma'), { main: ['open-settings'], second: [] });
  const before = (await program.invoke('plugin:window|get_all_windows')).value;
  assert.deepEqual(await commandsAfterKeys(secondHandle, 'ctrl+shift+n'), {
    main: ['open-settings'],
    second: ['new-window'],
  });
  // The command opened one window; it goes again so that the keys below reach the two known ones.
  const opened = await waitFor('the new window', async () => {
    const now = (await program.invoke('plugin:window|get_all_windows')).value;
    return now.length > before.length && now.filter((label) => !before.includes(label));
  });
  assert.equal(opened.length, 1);
  assert.match(opened[0], /^kestrane-\d+$/);
  assert.deepEqual(await program.invoke('plugin:window|destroy', { label: opened[0] }), { ok: true, value: null });
  await waitFor(
    'the new window to go',
    async () => (await program.invoke('plugin:window|get_all_windows')).value.length === before.length,
  );
});

test('refresh_menu rebuilds the menu bar in another language with recent projects', async () => {
  await switchTo(mainHandle);
  const french = { file_menu: 'Fichier', new_file: 'Nouveau fichier', open_recent: 'Ouvrir un projet récent' };
  const labels = Object.fromEntries(LABEL_KEYS.map((key) => [key, french[key] ?? `«${key}»`]));
  const recent = Array.from({ length: 12 }, (_, i) => ({ name: `Roman_${i + 1}`, path: `/home/a/Roman ${i + 1}` }));
  assert.deepEqual(await program.invoke('refresh_menu', { labels, recent }), { ok: true, value: null });
  const dump = menuDump();
  assert.match(dump, /\nFichier\n {2}Nouveau fichier -> win\.menu-command 'new-file' \[<Control>n\]\n/);
  // The standard items take the labels too, each with its key on its letter.
  assert.match(dump, /\n {2}«_quit» -> app\.quit \[<Control>q\]\n/);
  assert.match(dump, /\n {2}«select___all» -> win\.select-all\n/);
  assert.ok(
    dump.includes("\n  Ouvrir un projet récent\n    Roman__1 -> win.menu-command 'open-recent:/home/a/Roman 1'\n"),
  );
  assert.match(dump, /Roman__10 /);
  assert.doesNotMatch(dump, /Roman__11 /);
  assert.doesNotMatch(dump, /No Recent Projects/);

  // A refused call leaves the menu as it was.
  const { check_for_updates: _, ...incomplete } = labels;
  assert.deepEqual(await program.invoke('refresh_menu', { labels: incomplete, recent: [] }), {
    ok: false,
    value: 'invalid args `labels` for command `refresh_menu`: missing field `check_for_updates`',
  });
  assert.equal(menuDump(), dump);

  // The accelerators belong to the new menu too.
  assert.deepEqual((await commandsAfterKeys(mainHandle, 'ctrl+g')).main, ['open-settings', 'go-to-line']);
});

test('choosing a recent project in the menu bar sends its path', async () => {
  // F10 opens the bar at its first menu; File is next, Open Recent fifth in it.
  const heard = await commandsAfterKeys(mainHandle, 'F10 Right Down Down Down Down Down Right Return');
  assert.deepEqual(heard.main.at(-1), 'open-recent:/home/a/Roman 1');
  assert.deepEqual(heard.second, ['new-window']);
});

test('a refresh leaves the menu the writer has open unless it changes that menu', async () => {
  // The page refreshes the bar at every start and in every window when another
  // opens a project; the Help menu held open meanwhile stays open.
  const desktop = new Desktop(display);
  const labelsWith = (help) =>
    Object.fromEntries(LABEL_KEYS.map((key) => [key, key === 'help_menu' ? help : `«${key}»`]));
  const refresh = async (labels, names) => {
    const recent = names.map((name) => ({ name, path: `/home/a/${name}` }));
    assert.deepEqual(await program.invoke('refresh_menu', { labels, recent }), { ok: true, value: null });
  };
  await refresh(labelsWith('Help'), ['One']);
  await focus(mainHandle);
  // F10 opens the bar at its first menu; Left wraps round to Help, the last.
  await desktop.pressInMenu('Left');
  await waitFor('the Help menu open', () => desktop.openMenus() === 1);

  await refresh(labelsWith('Help'), ['One', 'Two']);
  assert.match(menuDump(), /open-recent:\/home\/a\/Two'/);
  // A second call's answer comes after the toolkit has handled the first one's changes.
  await refresh(labelsWith('Help'), ['One', 'Two']);
  assert.equal(desktop.openMenus(), 1, 'the Help menu closed on a refresh that only changed Open Recent');

  // A refresh that changes the Help menu replaces it, which closes it.
  await refresh(labelsWith('Aide'), ['One', 'Two']);
  await waitFor('the replaced Help menu to close', () => desktop.openMenus() === 0);
  pressKeys('Escape');
});

test('set_window_appearance answers null and changes nothing', async () => {
  await switchTo(mainHandle);
  assert.deepEqual(await program.invoke('set_window_appearance', { dark: true }), { ok: true, value: null });
});

test('a window asked to come forward takes the focus another program moved after the last key typed', async () => {
  await focus(secondHandle);
  const secondWindow = execFileSync('xdotool', ['getwindowfocus'], { env: { ...process.env, ...display } })
    .toString()
    .trim();
  // A key typed into the main window is the program's last input; another
  // client then moves the focus, later than that key.
  assert.equal((await commandsAfterKeys(mainHandle, 'ctrl+g')).main.at(-1), 'go-to-line');
  execFileSync('xdotool', ['windowfocus', '--sync', secondWindow], { env: { ...process.env, ...display } });
  await switchTo(secondHandle);
  await waitFor(
    'the second window to have the focus',
    async () => (await program.invoke('plugin:window|is_focused')).value,
  );
  // No window manager runs here: asked to come forward, the main window takes the focus, and the keys.
  const heard = await commandsAfterKeys(mainHandle, 'ctrl+comma');
  assert.equal(heard.main.at(-1), 'open-settings');
  assert.equal(heard.second.at(-1), 'new-window');
});

test('Quit closes every window and the program ends', async () => {
  await focus(mainHandle);
  // Up from the first item of the application menu wraps round to Quit.
  pressKeys('F10 Up Return');
  await program.waitForProgramEnd();
});

test('Ctrl+Q quits as the menu does', async () => {
  await program.stop();
  program = await startProgram();
  await program.waitForPage();
  display = await waitFor('the program to run', () => programDisplay(program.marker));
  const handle = await program.session.command('GET', '/window');
  await focus(handle);
  pressKeys('ctrl+q');
  await program.waitForProgramEnd();
});

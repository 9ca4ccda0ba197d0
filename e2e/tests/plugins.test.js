import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The shipped plug-ins as a writer meets them: switched on in the settings
// screen, their command run from the palette on the open chapter.

const home = makeHome();
const project = join(home, 'novel');
const chapter = join(project, 'chapter.md');
const outline = join(project, 'outline.md');
let program;
let desktop;

const page = (script, ...args) => program.session.execute(script, ...args);
const editorText = () => page('return window.__kestrane_view?.state.doc.toString() ?? null;');

before(async () => {
  mkdirSync(project);
  writeFileSync(chapter, 'buy milk\ncall Ann\n');
  writeFileSync(outline, '# Book\n\nText.\n\n## Harbour\n\nMore.\n');
  mkdirSync(join(project, 'boards'));
  writeFileSync(join(project, 'week.mood.json'), 'calm');
  writeFileSync(join(project, 'match.tally'), 'home 0\naway 0\n');
  writeFileSync(join(project, 'README'), 'Read me first.\n');
  writeFileSync(join(project, 'core'), Buffer.from([0x7f, 0x45, 0x4c, 0x46, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00]));
  // A plug-in of the writer's own whose page edits ".mood.json" files.
  const mood = join(home, '.kestrane', 'plugins', 'mood');
  mkdirSync(mood, { recursive: true });
  writeFileSync(
    join(mood, 'manifest.toml'),
    '[plugin]\nid = "mood"\nname = "Mood"\nversion = "0.1.0"\n\n[ui]\ntype = "file-handler"\nentry = "page.html"\nfile_extensions = [".mood.json"]\n',
  );
  writeFileSync(join(mood, 'index.js'), '');
  // A plug-in of the writer's own for a kind of file the program knows nothing of:
  // its page counts a goal for the home side.
  const tally = join(home, '.kestrane', 'plugins', 'tally');
  mkdirSync(tally, { recursive: true });
  writeFileSync(
    join(tally, 'manifest.toml'),
    '[plugin]\nid = "tally"\nname = "Tally"\nversion = "0.1.0"\n\n[ui]\ntype = "file-handler"\nentry = "page.html"\nlabel = "Tally"\nfile_extensions = [".tally"]\n',
  );
  writeFileSync(join(tally, 'index.js'), '');
  writeFileSync(
    join(tally, 'page.html'),
    `<!doctype html><style>body{font:16px sans-serif;margin:16px}pre{font-size:20px}</style>
    <h1>Tally</h1><pre id="score"></pre><button id="goal">Goal for home</button><button id="late">Goal, told later</button><script>
      let current = '';
      // A change the page holds back and sends a moment later: here, when the next text reaches it.
      let held = null;
      const goal = () => current.replace(/home (\\d+)/, (_, n) => 'home ' + (Number(n) + 1));
      addEventListener('message', (e) => {
        if (e.source !== parent || e.data?.type !== 'kestrane:document') return;
        document.getElementById('score').textContent = current = e.data.text;
        if (held !== null) parent.postMessage({ type: 'kestrane:setText', text: held }, '*');
        held = null;
      });
      document.getElementById('goal').onclick = () => parent.postMessage({ type: 'kestrane:setText', text: goal() }, '*');
      document.getElementById('late').onclick = () => (held = goal());
    </script>`,
  );
  // A side panel of the writer's own that shows the document's text as it gets it.
  const echo = join(home, '.kestrane', 'plugins', 'echo');
  mkdirSync(echo, { recursive: true });
  writeFileSync(
    join(echo, 'manifest.toml'),
    '[plugin]\nid = "echo"\nname = "Echo"\nversion = "0.1.0"\n\n[ui]\ntype = "panel"\nentry = "panel.html"\n',
  );
  writeFileSync(join(echo, 'index.js'), '');
  writeFileSync(
    join(echo, 'panel.html'),
    `<!doctype html><pre id="text"></pre><script>
      addEventListener('message', (e) => {
        if (e.source === parent && e.data?.type === 'kestrane:document') document.getElementById('text').textContent = e.data.text;
      });
    </script>`,
  );
  // The plug-ins of the writer's own were switched on in an earlier session.
  writeFileSync(
    join(home, '.kestrane', 'plugin-settings.json'),
    JSON.stringify({ enabled: { mood: true, tally: true, echo: true } }),
  );
  writeFileSync(
    join(mood, 'page.html'),
    `<!doctype html><output id="text"></output><button id="louder">Louder</button><script>
      let current = '';
      addEventListener('message', (e) => {
        if (e.source === parent && e.data?.type === 'kestrane:document') document.getElementById('text').textContent = current = e.data.text;
      });
      document.getElementById('louder').onclick = () => parent.postMessage({ type: 'kestrane:setText', text: current.toUpperCase() + '!' }, '*');
    </script>`,
  );
  program = await startProgram({ home });
  await program.waitForPage();
  desktop = desktopOf(program);
  await page('window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', project);
  await waitFor('the project to open', () =>
    page("return document.querySelector('main.app')?.dataset.view === 'working';"),
  );
  await page('window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter in the editor', async () => (await editorText()) === 'buy milk\ncall Ann\n');
  await program.takeFocus();
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('a shipped plug-in switched on in the settings runs its command from the palette on the chapter', async () => {
  desktop.pressKeys('ctrl+comma');
  await waitFor('the settings screen', () =>
    page('return document.querySelector(\'.settings nav [data-section="plugins"]\') !== null;'),
  );
  await program.session.click('.settings nav [data-section="plugins"]');
  const listed = await waitFor('the shipped plug-ins listed', async () => {
    const ids = await page("return [...document.querySelectorAll('[data-plugin]')].map((e) => e.dataset.plugin);");
    return ids.length === 6 ? ids : null;
  });
  assert.deepEqual(listed, ['canvas', 'kanban', 'mindmap', 'echo', 'mood', 'tally']);
  await keepScreenshot('plugins-settings.png', program);

  // The switch by keyboard: focused, then Space.
  await page('document.querySelector(\'[data-plugin-switch="kanban"]\').focus();');
  desktop.pressKeys('space');
  await waitFor('the kanban plug-in running', () =>
    page('return document.querySelector(\'[data-plugin="kanban"] [data-active]\') !== null;'),
  );
  const flags = JSON.parse(readFileSync(join(home, '.kestrane', 'plugin-settings.json'), 'utf8'));
  assert.deepEqual(flags, { enabled: { kanban: true, mood: true, tally: true, echo: true } });
  await keepScreenshot('plugins-settings-enabled.png', program);
  desktop.pressKeys('Escape');
  await waitFor('the settings screen to close', () =>
    page("return document.querySelector('.settings[role=dialog]') === null;"),
  );

  await program.session.click('[data-pane="pane-1"] .cm-content');
  desktop.pressKeys('ctrl+a');
  desktop.pressKeys('ctrl+shift+p');
  await waitFor('the palette to open', () =>
    page('return document.querySelector(\'[aria-label="Command Palette"]\') !== null;'),
  );
  desktop.typeText('tasks');
  await waitFor('the plug-in command alone in the list', () =>
    page(
      "const o = [...document.querySelectorAll('[role=option]')]; return o.length === 1 && o[0].dataset.command === 'plugin:kanban:kanban-make-tasks';",
    ),
  );
  desktop.pressKeys('Return');
  await waitFor('the lines turned into tasks', async () => (await editorText()) === '- [ ] buy milk\n- [ ] call Ann\n');
  // The change is the document's (unsaved), not written behind the writer's back.
  assert.equal(readFileSync(chapter, 'utf8'), 'buy milk\ncall Ann\n');
  assert.ok(existsSync(join(home, '.kestrane', 'plugins', 'kanban', 'index.js')));
  // One step the writer takes back with the editor's undo.
  await waitFor('the editor focused again', () =>
    page('return document.activeElement?.closest(\'[data-pane="pane-1"] .cm-editor\') != null;'),
  );
  desktop.pressKeys('ctrl+z');
  await waitFor('the change undone in one step', async () => (await editorText()) === 'buy milk\ncall Ann\n');
});

test('a plug-in panel shows in a sandboxed frame that sees the document and can only ask for a scroll', async () => {
  await page('window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', outline);
  await waitFor('the outline file in the editor', async () => (await editorText())?.startsWith('# Book'));
  desktop.pressKeys('ctrl+comma');
  await waitFor('the settings screen', () =>
    page('return document.querySelector(\'.settings nav [data-section="plugins"]\') !== null;'),
  );
  await program.session.click('.settings nav [data-section="plugins"]');
  await waitFor('the plug-in list', () =>
    page('return document.querySelector(\'[data-plugin-switch="mindmap"]\') !== null;'),
  );
  await program.session.click('[data-plugin-switch="mindmap"]');
  await waitFor('the mind map plug-in running', () =>
    page('return document.querySelector(\'[data-plugin="mindmap"] [data-active]\') !== null;'),
  );
  desktop.pressKeys('Escape');
  await waitFor('the settings screen to close', () =>
    page("return document.querySelector('.settings[role=dialog]') === null;"),
  );

  desktop.pressKeys('ctrl+shift+p');
  await waitFor('the palette to open', () =>
    page('return document.querySelector(\'[aria-label="Command Palette"]\') !== null;'),
  );
  desktop.typeText('outline map');
  await waitFor('the panel toggle in the list', () =>
    page(
      "const o = [...document.querySelectorAll('[role=option]')]; return o.length === 1 && o[0].dataset.command === 'plugin-panel:mindmap';",
    ),
  );
  desktop.pressKeys('Return');
  const frame = await waitFor('the panel frame', () =>
    page('return document.querySelector(\'[data-plugin-panel="mindmap"] iframe\');'),
  );
  assert.equal(
    await page("return document.querySelector('[data-plugin-panel=\"mindmap\"] iframe').getAttribute('sandbox');"),
    'allow-scripts',
  );

  await program.session.command('POST', '/frame', { id: frame });
  try {
    const titles = await waitFor('the headings drawn in the frame', async () => {
      const found = await page("return [...document.querySelectorAll('button')].map((b) => b.textContent);");
      return found.length === 2 ? found : null;
    });
    assert.deepEqual(titles, ['Book', 'Harbour']);
    // The frame has no bridge of its own.
    assert.equal(await page('return typeof window.__KESTRANE_IPC__;'), 'undefined');
  } finally {
    await program.session.command('POST', '/frame/parent', {});
  }
  await keepScreenshot('plugin-panel.png', program);
});

test('the menu of a folder offers a new file for each shipped file handler', async () => {
  const folder = join(project, 'boards');
  await page(
    `const row = document.querySelector('[data-path="' + CSS.escape(arguments[0]) + '"]');
     const box = row.getBoundingClientRect();
     row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.x + 10, clientY: box.y + 5 }));`,
    folder,
  );
  const labels = await waitFor('the folder menu', async () => {
    const found = await page(
      "return [...document.querySelectorAll('button[role=menuitem]')].map((b) => b.textContent.trim());",
    );
    return found.length > 0 ? found : null;
  });
  assert.deepEqual(labels.slice(0, 6), [
    'New File in Folder',
    'New Canvas in Folder',
    'New Kanban in Folder',
    'New Mood in Folder',
    'New Tally in Folder',
    'New Folder in Folder',
  ]);
  await page(
    "[...document.querySelectorAll('button[role=menuitem]')].find((b) => b.textContent.trim() === 'New Kanban in Folder').click();",
  );
  // Named in the interface language, as a new chapter is.
  await waitFor('the new board on disk', () => existsSync(join(folder, 'Untitled Kanban.kanban')));
});

test('a file of a plug-in\u2019s kind opens in its sandboxed page, which can hand back new text only', async () => {
  await page('window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', join(project, 'week.mood.json'));
  const frame = await waitFor('the plug-in page for the file', () =>
    page('return document.querySelector(\'[data-plugin-file="mood"] iframe\');'),
  );
  assert.equal(
    await page("return document.querySelector('[data-plugin-file=\"mood\"] iframe').getAttribute('sandbox');"),
    'allow-scripts',
  );
  await program.session.command('POST', '/frame', { id: frame });
  try {
    await waitFor('the file text in the page', () =>
      page("return document.getElementById('text')?.textContent === 'calm';"),
    );
    await program.session.click('#louder');
    await waitFor('the changed text sent back in', () =>
      page("return document.getElementById('text').textContent === 'CALM!';"),
    );
  } finally {
    await program.session.command('POST', '/frame/parent', {});
  }
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.activeTab.content;'), 'CALM!');
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.activeTab.isDirty;'), true);
  assert.equal(readFileSync(join(project, 'week.mood.json'), 'utf8'), 'calm');
});

test('a file of a kind only a plug-in knows opens from the tree in its page, is changed there and saved', async () => {
  const file = join(project, 'match.tally');
  const row = `[data-path="${file}"]`;
  await waitFor('the tally file in the tree, not dimmed', () =>
    page(
      'const row = document.querySelector(arguments[0]); return row !== null && !row.classList.contains("other") && row.draggable;',
      row,
    ),
  );
  await program.session.click(row);
  const frame = await waitFor('the plug-in page for the file', () =>
    page('return document.querySelector(\'[data-plugin-file="tally"] iframe\');'),
  );
  assert.equal(
    await page("return document.querySelector('[data-plugin-file=\"tally\"] iframe').getAttribute('sandbox');"),
    'allow-scripts',
  );
  await program.session.command('POST', '/frame', { id: frame });
  try {
    await waitFor('the score in the page', () =>
      page("return document.getElementById('score')?.textContent === 'home 0\\naway 0\\n';"),
    );
    await program.session.click('#goal');
    await waitFor('the new score sent back in', () =>
      page("return document.getElementById('score').textContent === 'home 1\\naway 0\\n';"),
    );
  } finally {
    await program.session.command('POST', '/frame/parent', {});
  }
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.activeTab.content;'), 'home 1\naway 0\n');
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.activeTab.isDirty;'), true);
  await keepScreenshot('plugin-file-handler.png', program);

  // Saved with the window's own key, like any tab.
  desktop.pressKeys('ctrl+s');
  await waitFor('the file saved', () => readFileSync(file, 'utf8') === 'home 1\naway 0\n');
  await waitFor('the tab clean', () => page('return window.__KESTRANE_PAGE__.tabs.activeTab.isDirty === false;'));

  // The root's menu offers a new file of the kind too.
  await page(
    `const list = document.querySelector('[role=tree]');
     const box = list.getBoundingClientRect();
     list.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.x + 40, clientY: box.bottom - 4 }));`,
  );
  const labels = await waitFor('the view menu', async () => {
    const found = await page(
      "return [...document.querySelectorAll('button[role=menuitem]')].map((b) => b.textContent.trim());",
    );
    return found.length > 0 ? found : null;
  });
  assert.deepEqual(labels.slice(0, 6), ['New File', 'New Canvas', 'New Kanban', 'New Mood', 'New Tally', 'New Folder']);
  desktop.pressKeys('Escape');
  await waitFor('the menu to close', () => page("return document.querySelector('[role=menu]') === null;"));
});

test('a change a plug-in page sends late about one file never lands in the next file the pane shows', async () => {
  const first = join(project, 'match.tally');
  const second = join(project, 'cup.tally');
  writeFileSync(second, 'home 5\naway 5\n');
  // The tree lists the new file once the watcher tells it, a moment later:
  // its row then pushes the rows below it down. Until it is listed, a row
  // clicked (here or in a test after) may move under the pointer, and the
  // click open the file that took its place.
  await waitFor('the new file listed in the tree', () =>
    page('return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;', second),
  );
  const frameOf = 'document.querySelector(\'[data-plugin-file="tally"] iframe\')';
  // Shows `path` in the pane once its file is read. The frame of the file
  // shown before, which the pane replaces then, is noted: a wait for the new
  // file's page must not switch into the old one while it is being removed.
  const show = async (path) => {
    await page(`window.__shownBefore = ${frameOf};`);
    await program.session.executeAsync(
      'const [path, done] = arguments; window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", path).then(done);',
      path,
    );
  };
  const inFrame = async (expected, work, { replaced }) => {
    const frame = await waitFor('the tally page', () =>
      page(`const frame = ${frameOf}; return (!arguments[0] || frame !== window.__shownBefore) && frame;`, replaced),
    );
    await program.session.command('POST', '/frame', { id: frame });
    try {
      await waitFor(`the score ${JSON.stringify(expected)} in the page`, () =>
        page('return document.getElementById("score")?.textContent === arguments[0];', expected),
      );
      await work();
    } finally {
      await program.session.command('POST', '/frame/parent', {});
    }
  };
  // The file the test before left shown keeps its page.
  await show(first);
  await inFrame('home 1\naway 0\n', () => program.session.click('#late'), { replaced: false });
  await show(second);
  await inFrame(
    'home 5\naway 5\n',
    async () => {
      await program.session.click('#goal');
      await waitFor('the new score sent back in', () =>
        page("return document.getElementById('score').textContent === 'home 6\\naway 5\\n';"),
      );
    },
    { replaced: true },
  );
  const contents = await page(
    'return Object.fromEntries(window.__KESTRANE_PAGE__.tabs.allTabs.map((t) => [t.filePath, t.content]));',
  );
  assert.equal(contents[second], 'home 6\naway 5\n');
  assert.equal(contents[first], 'home 1\naway 0\n');
});

test('a file without an extension opens from the tree when it is text, and is named to the writer when it is not', async () => {
  await program.session.click(`[data-path="${join(project, 'README')}"]`);
  await waitFor('the text file in the editor', async () => (await editorText()) === 'Read me first.\n');
  await program.session.click(`[data-path="${join(project, 'core')}"]`);
  await waitFor('the notice about the binary file', () =>
    page(
      "return [...document.querySelectorAll('[data-notice]')].some((n) => n.innerText.includes('core is not a text file'));",
    ),
  );
  assert.deepEqual(
    await page(
      'return window.__KESTRANE_PAGE__.tabs.allTabs.map((t) => t.filePath).filter((p) => p.endsWith("README") || p.endsWith("core"));',
    ),
    [join(project, 'README')],
  );
});

test('a plug-in panel shown in place of another gets the document too', async () => {
  await page('window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', outline);
  await waitFor('the outline file in the editor', async () => (await editorText())?.startsWith('# Book'));
  await waitFor('the mind map panel still shown', () =>
    page('return document.querySelector(\'[data-plugin-panel="mindmap"] iframe\') !== null;'),
  );
  desktop.pressKeys('ctrl+shift+p');
  await waitFor('the palette to open', () =>
    page('return document.querySelector(\'[aria-label="Command Palette"]\') !== null;'),
  );
  desktop.typeText('toggle panel: echo');
  await waitFor('the echo toggle alone in the list', () =>
    page(
      "const o = [...document.querySelectorAll('[role=option]')]; return o.length === 1 && o[0].dataset.command === 'plugin-panel:echo';",
    ),
  );
  desktop.pressKeys('Return');
  const frame = await waitFor('the echo panel frame', () =>
    page('return document.querySelector(\'[data-plugin-panel="echo"] iframe\');'),
  );
  await program.session.command('POST', '/frame', { id: frame });
  try {
    await waitFor('the document in the echo panel', () =>
      page("return document.getElementById('text')?.textContent.startsWith('# Book');"),
    );
  } finally {
    await program.session.command('POST', '/frame/parent', {});
  }
});

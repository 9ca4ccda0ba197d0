import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { i18n } from '../lib/i18n';
import { flushSync, mount, unmount } from 'svelte';
import Editor from './Editor.svelte';
import { testWindowContext } from '../stores/testing/windowContext';

// The editor built again while an earlier build still waits for code to load.

beforeAll(() => i18n.loadParts(['layout']));

const context = testWindowContext({});

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  document.body.replaceChildren();
});

async function until(check: () => boolean) {
  for (let i = 0; i < 2000 && !check(); i++) await new Promise((r) => setTimeout(r, 5));
  expect(check()).toBe(true);
}

// The text each view in the page shows (its lines run together).
const views = () => [...document.querySelectorAll('.cm-content')].map((content) => content.textContent);
const shown = (text: string) => text.replaceAll('\n', '');

describe('Editor rebuilt while loading', { timeout: 30_000 }, () => {
  it('shows one view of the latest text, with the caret on its words, when reloads come during a build', async () => {
    let current = 'one\ntwo\nthree';
    const props = $state({ text: current, readText: () => current, filePath: '/p/a.md', version: 0 });
    const editor = mount(Editor, { context, target: document.body, props });
    app = editor;
    flushSync();
    // Reloaded while the editor's code loads for its first view.
    current = 'one\ntwo\nthree!';
    props.version = 1;
    flushSync();
    await until(() => views().length > 0);
    await new Promise((r) => setTimeout(r, 50));
    expect(views()).toEqual([shown(current)]);

    // Twice, each time with HTML the editor's grammar loads for first.
    const view = () => (editor as unknown as { getView(): import('@codemirror/view').EditorView }).getView();
    // (Out of the page's keyboard: the test page would report the selection during the update.)
    view().contentDOM.blur();
    view().dispatch({ selection: { anchor: current.indexOf('three') } });
    current = 'zero\none\ntwo\nthree! <!-- a note -->';
    props.version = 2;
    flushSync();
    current = 'zero\nzero\none\ntwo\nthree! <!-- a note -->';
    props.version = 3;
    flushSync();
    await until(() => views().includes(shown(current)));
    await new Promise((r) => setTimeout(r, 50));
    expect(views()).toEqual([shown(current)]);
    const { head } = view().state.selection.main;
    expect(current.slice(head)).toMatch(/^three!/);
  });
});

import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { EditorState, StateEffect } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { dropImages, dropPicturePaths, imageInput, pasteClipboardImage, pasteImage, pictureOfFile } from './imageInput';
import {
  dropFileName,
  forgetImageDirs,
  imageTargetRange,
  pasteFileName,
  toBase64,
  type ImageStoreDeps,
} from './imageStore';
import { documentPath, editorSettings } from './settings';

const inProject = editorSettings.of({ imageBaseDir: '/proj' });

// The texts this screen brings with it, loaded as the page loads them before it renders.
beforeAll(() => i18n.loadParts(['layout']));

type Ok<T> = { status: 'ok'; data: T };
const ok = <T>(data: T): Ok<T> => ({ status: 'ok', data });

function fakeDeps(
  opts: { hasKestrane?: boolean; upload?: boolean; failWrite?: string; clipboard?: number[] | string } = {},
) {
  const written: string[] = [];
  const created: string[] = [];
  let dirs = opts.hasKestrane === false ? null : ([] as string[]);
  const deps: ImageStoreDeps = {
    now: () => 1700,
    listDirectory: async () =>
      dirs
        ? ok(dirs.map((name) => ({ name, path: '', is_dir: true, size: 0, mtime: null, ctime: null }) as never))
        : { status: 'error', error: 'File not found' },
    createDirectory: async (parent, name) => {
      if (!dirs) return { status: 'error', error: 'File not found' };
      created.push(`${parent}/${name}`);
      dirs.push(name);
      return ok(`${parent}/${name}`);
    },
    writeBinaryFile: async (path, data) => {
      if (!dirs || (opts.failWrite && path.includes(opts.failWrite))) return { status: 'error', error: 'write failed' };
      written.push(`${path}:${data}`);
      return ok(null);
    },
    getImageHostSettings: async () =>
      ok({ hosts: [], active_host_id: opts.upload ? 'h' : null, auto_on_paste: !!opts.upload }),
    readClipboardImage: async () =>
      typeof opts.clipboard === 'string' || opts.clipboard === undefined
        ? { status: 'error', error: opts.clipboard ?? 'no image on clipboard: the clipboard holds no image' }
        : ok({ bytes: opts.clipboard, mime: 'image/png', width: 1, height: 1 }),
    readImageBytes: async (path) =>
      path.includes('gone') ? { status: 'error', error: `File not found: ${path}` } : ok([path.length]),
    upload: async (_b, name) => ({ url: `https://cdn/${name}` }),
    announce: vi.fn(),
  };
  return { deps, written, created };
}

const png = (name = 'a.png', bytes = [1, 2, 3]) =>
  pictureOfFile(new File([new Uint8Array(bytes)], name, { type: 'image/png' }));

let view: EditorView;
beforeEach(() => {
  forgetImageDirs();
  view = new EditorView({ state: EditorState.create({ doc: 'ab', extensions: inProject }), parent: document.body });
  view.dispatch({ selection: { anchor: 1 } });
});
afterEach(() => {
  view.destroy();
  vi.restoreAllMocks();
});

describe('image names and encoding', () => {
  it('names pasted and dropped pictures', () => {
    expect(pasteFileName('image/jpeg', 5)).toBe('paste-5.jpeg');
    expect(pasteFileName('image', 5)).toBe('paste-5.png');
    expect(dropFileName('my photo (1).PNG', 5)).toBe('5-my_photo__1_.PNG');
  });
  it('encodes standard Base64 across chunk boundaries', () => {
    const bytes = new Uint8Array(0x8000 * 2 + 7).map((_, i) => i % 256);
    expect(toBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });
  it('finds the target of the first image', () => {
    expect(imageTargetRange('![alt](x/y.png)\n', 10)).toEqual({ from: 17, to: 24 });
  });
});

describe('paste', () => {
  it('stores two pictures in one images folder and links them', async () => {
    const { deps, written, created } = fakeDeps();
    await pasteImage(view, png(), deps);
    await pasteImage(view, png(), deps);
    expect(created).toEqual(['/proj/.kestrane/images']);
    expect(written).toEqual([
      '/proj/.kestrane/images/paste-1700.png:AQID',
      '/proj/.kestrane/images/paste-1700.png:AQID',
    ]);
    expect(view.state.doc.toString()).toBe(
      'a![pasted image](.kestrane/images/paste-1700.png)![pasted image](.kestrane/images/paste-1700.png)b',
    );
  });

  it('links a picture pasted or dropped into a chapter inside a folder from that chapter', async () => {
    const { deps, written } = fakeDeps({ upload: false });
    const chapter = new EditorView({
      state: EditorState.create({
        doc: '',
        extensions: [editorSettings.of({ imageBaseDir: '/proj' }), documentPath.of(() => '/proj/第一卷/第一章.md')],
      }),
      parent: document.body,
    });
    await pasteImage(chapter, png(), deps);
    await dropImages(chapter, [png('码头 夜.png')], chapter.state.doc.length, deps);
    // Stored in the project's one folder; the links lead there from the chapter, in any Markdown tool.
    expect(written.map((w) => w.slice(0, w.indexOf(':')))).toEqual([
      '/proj/.kestrane/images/paste-1700.png',
      '/proj/.kestrane/images/1700-____.png',
    ]);
    expect(chapter.state.doc.toString()).toBe(
      '![pasted image](../.kestrane/images/paste-1700.png)![码头 夜.png](../.kestrane/images/1700-____.png)\n',
    );
    chapter.destroy();
  });

  it('makes the .kestrane folder first in a plain folder opened as a project', async () => {
    const { deps, written } = fakeDeps();
    const made: string[] = [];
    let hasKestrane = false;
    deps.listDirectory = async () => (hasKestrane ? ok([]) : { status: 'error', error: 'File not found' });
    deps.createDirectory = async (parent, name) => {
      if (parent === '/proj' && name === '.kestrane') hasKestrane = true;
      else if (!hasKestrane) return { status: 'error', error: 'Parent directory does not exist' };
      made.push(`${parent}/${name}`);
      return ok(`${parent}/${name}`);
    };
    await pasteImage(view, png(), deps);
    expect(made).toEqual(['/proj/.kestrane', '/proj/.kestrane/images']);
    expect(written).toEqual(['/proj/.kestrane/images/paste-1700.png:AQID']);
    expect(view.state.doc.toString()).toBe('a![pasted image](.kestrane/images/paste-1700.png)b');
  });

  it('names a pasted picture in the interface language, uploaded or not', async () => {
    const { deps } = fakeDeps({ upload: true });
    await i18n.setLocale('zh-CN');
    try {
      await pasteImage(view, png(), deps);
    } finally {
      await i18n.setLocale('en');
    }
    expect(view.state.doc.toString()).toBe('a![粘贴的图片](https://cdn/paste-1700.png)b');
  });

  it('falls back to a data URL when the project cannot take pictures', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { deps, created } = fakeDeps({ hasKestrane: false });
    await pasteImage(view, png(), deps);
    expect(created).toEqual([]);
    expect(view.state.doc.toString()).toBe('a![pasted image](data:image/png;base64,AQID)b');
  });

  it('points the link at the upload when uploads on paste are on', async () => {
    const { deps } = fakeDeps({ upload: true });
    await pasteImage(view, png(), deps);
    expect(view.state.doc.toString()).toBe('a![pasted image](https://cdn/paste-1700.png)b');
    expect(deps.announce).toHaveBeenCalledWith('success', 'Uploaded to https://cdn/paste-1700.png');
  });
});

describe('drop', () => {
  it('inserts all stored pictures at once with their own names as alt, skipping failures', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { deps } = fakeDeps({ failWrite: 'bad' });
    await dropImages(view, [png('my pic.png'), png('bad.png'), png('c.png')], 2, deps);
    expect(view.state.doc.toString()).toBe(
      'ab![my pic.png](.kestrane/images/1700-my_pic.png)\n![c.png](.kestrane/images/1700-c.png)\n',
    );
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
  });

  it('moves later links by the length earlier uploads added', async () => {
    const { deps } = fakeDeps({ upload: true });
    await dropImages(view, [png('a.png'), png('b.png')], 0, deps);
    expect(view.state.doc.toString()).toBe('![a.png](https://cdn/1700-a.png)\n![b.png](https://cdn/1700-b.png)\nab');
  });
});

describe('pictures from the desktop', () => {
  it('pastes the clipboard picture the back end reads; a clipboard without one pastes nothing', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { deps, written } = fakeDeps({ clipboard: [137, 80] });
    await pasteClipboardImage(view, deps);
    expect(written).toEqual(['/proj/.kestrane/images/paste-1700.png:iVA=']);
    expect(view.state.doc.toString()).toBe('a![pasted image](.kestrane/images/paste-1700.png)b');
    for (const error of [undefined, 'clipboard init failed: no display']) {
      const empty = fakeDeps({ clipboard: error });
      await pasteClipboardImage(view, empty.deps);
      expect(empty.written).toEqual([]);
    }
    expect(view.state.doc.toString()).toBe('a![pasted image](.kestrane/images/paste-1700.png)b');
    // A missing picture is no fault; a clipboard that cannot be reached is logged.
    expect(errors.mock.calls.map((c) => c[1])).toEqual(['clipboard init failed: no display']);
  });

  it.each([
    ['a paste without items or text asks the back end', [], true],
    ['a paste of text is left to the editor', ['text/plain'], false],
    ['files copied in a file manager are left to the editor', ['text/uri-list'], false],
  ])('%s', (_case, types, asked) => {
    const read = vi.fn(async () => ({ status: 'error' as const, error: 'no image on clipboard: none' }));
    const { deps } = fakeDeps();
    deps.readClipboardImage = read;
    const pasting = new EditorView({
      state: EditorState.create({ doc: '', extensions: [imageInput(deps), inProject] }),
      parent: document.body,
    });
    const data = { items: [], types, getData: () => '' } as unknown as DataTransfer;
    const event = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', { value: data });
    pasting.contentDOM.dispatchEvent(event);
    // (The editor's own paste of text takes the event too.)
    expect(read.mock.calls.length > 0).toBe(asked);
    if (asked) expect(event.defaultPrevented).toBe(true);
    pasting.destroy();
  });

  it('takes the pictures among dropped paths and leaves the other files to the window', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { deps, written } = fakeDeps();
    vi.spyOn(view, 'posAtCoords').mockReturnValue(2);
    const left = dropPicturePaths(
      view,
      ['/home/灯塔 1.PNG', '/home/notes.md', '/home/gone.jpg', '/home/b.txt'],
      { x: 5, y: 5 },
      deps,
    );
    expect(left).toEqual(['/home/notes.md', '/home/b.txt']);
    await vi.waitFor(() => expect(view.state.doc.toString()).toBe('ab![灯塔 1.PNG](.kestrane/images/1700-___1.PNG)\n'));
    expect(written).toEqual(['/proj/.kestrane/images/1700-___1.PNG:Dg==']);
    // No project to store them in: every path goes to the window.
    view.dispatch({ effects: StateEffect.reconfigure.of(editorSettings.of({ imageBaseDir: '' })) });
    expect(dropPicturePaths(view, ['/home/a.png'], { x: 5, y: 5 }, deps)).toEqual(['/home/a.png']);
  });
});

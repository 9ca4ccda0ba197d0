import { describe, expect, it } from 'vitest';

import { emptyPaneMessageKey, paneContentKind } from './paneContent';
import { draggedSize } from './resize';
import { chooseRightPanel, rightAreaOpen, type RightPanelInputs } from './rightPanel';
import { formatFileSize, goalPercent, statusFigures } from './statusBar';
import { startsWindowDrag } from './windowDrag';
import { windowTitle } from './windowTitle';
import { revealOffset } from './scrollReveal';
import { placeBeside } from './besideControl';

describe('window title', () => {
  const base = { projectName: 'Novel', projectOpen: true, singleFileMode: false, appName: 'Kestrane' };
  it.each([
    ['a dirty tab in a project', { activeTab: { fileName: 'ch1.md', isDirty: true } }, '● ch1.md — Novel — Kestrane'],
    ['a clean tab in a project', { activeTab: { fileName: 'ch1.md', isDirty: false } }, 'ch1.md — Novel — Kestrane'],
    [
      'a single file',
      { activeTab: { fileName: 'a.md', isDirty: false }, singleFileMode: true, projectOpen: false },
      'a.md — Kestrane',
    ],
    ['a project without a tab', { activeTab: null }, 'Novel — Kestrane'],
    ['a single file without a tab', { activeTab: null, singleFileMode: true, projectOpen: false }, 'Kestrane'],
    ['nothing open', { activeTab: null, projectOpen: false }, 'Kestrane'],
  ])('%s', (_case, inputs, expected) => {
    expect(windowTitle({ ...base, ...inputs })).toBe(expected);
  });
});

describe('status bar', () => {
  const editor = { words: 120, line: 4, col: 9 };
  it.each([
    ['an editor', 'ch1.md', editor],
    ['a kanban board', 'plot.kanban', null],
    ['a canvas board', 'Map.CANVAS', null],
    ['no open document', null, null],
  ])('shows the editor’s words and cursor for %s only', (_case, fileName, expected) => {
    expect(statusFigures(fileName === null ? null : paneContentKind(fileName), editor)).toEqual(expected);
  });

  it.each([
    [3000, 2000, 100],
    [500, 2000, 25],
    [1, 2000, 0],
    [10, 2000, 1],
    [100, 0, 0],
    [100, -5, 0],
  ])('%d words of a %d goal are %d percent', (words, goal, percent) => {
    expect(goalPercent(words, goal)).toBe(percent);
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [5 * 1024 * 1024 + 100_000, '5.1 MB'],
  ])('%d bytes show as %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe('right panel', () => {
  const none: RightPanelInputs = {
    activeRightPanel: null,
    activeExtensionPanelId: null,
    hasActiveTab: true,
    hasProjectFolder: true,
  };
  it.each([
    ['the draft with a tab', { activeRightPanel: 'draft' }, { kind: 'draft' }],
    [
      'an extension after a draft without a tab',
      { activeRightPanel: 'draft', hasActiveTab: false, activeExtensionPanelId: 'ai-talk' },
      { kind: 'extension', id: 'ai-talk' },
    ],
    ['nothing for a draft without a tab', { activeRightPanel: 'draft', hasActiveTab: false }, null],
    ['the snapshots', { activeRightPanel: 'snapshot', activeExtensionPanelId: 'ai-talk' }, { kind: 'snapshot' }],
    ['the stats in a project', { activeRightPanel: 'stats' }, { kind: 'stats' }],
    ['no stats for a single file', { activeRightPanel: 'stats', hasProjectFolder: false }, null],
    ['the templates', { activeRightPanel: 'template' }, { kind: 'template' }],
    ['a plug-in panel with a tab', { activeExtensionPanelId: 'word-cloud' }, { kind: 'extension', id: 'word-cloud' }],
    ['no plug-in panel without a tab', { activeExtensionPanelId: 'word-cloud', hasActiveTab: false }, null],
    [
      'the agent without a tab',
      { activeExtensionPanelId: 'ai-agent', hasActiveTab: false },
      { kind: 'extension', id: 'ai-agent' },
    ],
    ['nothing', {}, null],
  ] as const)('shows %s', (_case, inputs, expected) => {
    expect(chooseRightPanel({ ...none, ...inputs })).toEqual(expected);
  });

  it('keeps the resize handle while a chosen panel cannot show', () => {
    const inputs = { activeRightPanel: 'draft', activeExtensionPanelId: null } as const;
    expect(chooseRightPanel({ ...none, ...inputs, hasActiveTab: false })).toBeNull();
    expect(rightAreaOpen(false, inputs)).toBe(true);
    expect(rightAreaOpen(false, { activeRightPanel: null, activeExtensionPanelId: null })).toBe(false);
    expect(rightAreaOpen(true, { activeRightPanel: null, activeExtensionPanelId: null })).toBe(true);
  });
});

describe('pane content', () => {
  it.each([
    ['board.KANBAN', 'kanban'],
    ['Map.Canvas', 'canvas'],
    ['chapter.md', 'editor'],
    ['notes.csv', 'editor'],
  ])('%s opens in the %s', (name, kind) => {
    expect(paneContentKind(name)).toBe(kind);
  });

  it('asks the plug-ins only after the built-in boards', () => {
    expect(paneContentKind('x.mood', (name) => name.endsWith('.mood'))).toBe('plugin');
    expect(paneContentKind('x.kanban', () => true)).toBe('kanban');
  });
});

describe('window drag', () => {
  document.body.innerHTML = `
    <div id="plain"></div>
    <div data-window-drag-region><span id="in-region"></span><button id="region-button">b</button></div>
    <div role="tab" id="tab"><span id="tab-label"></span></div>
    <div draggable="true" id="row"></div>
    <div class="cm-editor"><div id="editor-line"></div></div>
    <div contenteditable="true" id="editable"></div>
    <input id="input" />
    <div role="separator" id="handle"></div>`;
  const at = (id: string) => document.getElementById(id);
  it.each([
    ['plain', 10, true],
    ['plain', 38, false],
    ['in-region', 300, true],
    ['region-button', 10, false],
    ['tab-label', 10, false],
    ['row', 10, false],
    ['editor-line', 10, false],
    ['editable', 10, false],
    ['input', 10, false],
    ['handle', 10, false],
  ])('a press on #%s at y %d moves the window: %s', (id, y, expected) => {
    expect(startsWindowDrag(at(id), y)).toBe(expected);
  });
});

describe('resize drags', () => {
  it('move the sidebar with the pointer, the right panel against it, and the split by the row', () => {
    const start = { pointerX: 300, width: 240 };
    expect(draggedSize('sidebar', start, 350)).toBe(290);
    expect(draggedSize('right-panel', start, 350)).toBe(190);
    expect(draggedSize('split', start, 600, { left: 200, width: 800 })).toBe(0.5);
    expect(draggedSize('split', start, 360, { left: 200, width: 800 })).toBe(0.2);
  });
});

describe('revealOffset', () => {
  it.each([
    // start, end, scroll, size → scroll
    [100, 200, 0, 400, 0], // in view: no move
    [500, 600, 0, 400, 200], // beyond the end: its end at the edge
    [50, 150, 120, 400, 50], // before the start: its start at the edge
    [100, 700, 0, 400, 100], // longer than the view, beyond: its start shows
    [100, 700, 300, 400, 100], // longer than the view, partly before
  ])('shows %i..%i from %i in %i: %i', (start, end, scroll, size, want) => {
    expect(revealOffset(start, end, scroll, size)).toBe(want);
  });
});

describe('an empty pane', () => {
  it.each([
    ['pane-1', true, 'app.openChapter'],
    ['pane-1', false, 'app.openFolder'],
    ['pane-2', true, 'app.openFile'],
    ['pane-2', false, 'app.openFile'],
  ])('%s with a folder open: %s says %s', (paneId, projectOpen, key) => {
    expect(emptyPaneMessageKey(paneId, projectOpen)).toBe(key);
  });
});

describe('a menu opened from a control', () => {
  const viewport = { width: 1200, height: 800 };
  const menu = { width: 240, height: 120 };
  const box = (left: number, top: number, width = 120, height = 22) => ({
    left,
    top,
    right: left + width,
    bottom: top + height,
  });
  const overlaps = (at: { x: number; y: number }, control: ReturnType<typeof box>) =>
    at.x < control.right &&
    at.x + menu.width > control.left &&
    at.y < control.bottom &&
    at.y + menu.height > control.top;

  it.each([
    ['under a control at the window’s top right, its right edge on the control’s', box(1070, 4), { x: 950, y: 28 }],
    ['under a control at the left', box(10, 40), { x: 10, y: 64 }],
    ['above a control at the bottom', box(300, 760), { x: 300, y: 638 }],
  ])('%s', (_case, control, at) => {
    const placed = placeBeside(control, menu, viewport);
    expect(placed).toEqual(at);
    expect(overlaps(placed, control)).toBe(false);
  });

  it('stays whole inside a window too small for it on either side', () => {
    const tall = { width: 240, height: 500 };
    const placed = placeBeside(box(1100, 380, 90), tall, viewport);
    expect(placed.x + tall.width).toBeLessThanOrEqual(viewport.width);
    expect(placed.y).toBeGreaterThanOrEqual(0);
    expect(placed.y + tall.height).toBeLessThanOrEqual(viewport.height);
  });
});

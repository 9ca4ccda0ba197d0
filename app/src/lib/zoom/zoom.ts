// Page zoom: the whole interface of a window scaled by one factor kept in
// local storage, with a first-start choice from the screen's size.

import { ZOOM_KEY, type PreferenceStorage } from '../settings/viewPreferences';

export const ZOOM_AUTO_INITED_KEY = 'kestrane-zoom-auto-inited';
export const ZOOM_USER_SET_KEY = 'kestrane-zoom-user-set';
export const ZOOM_MIGRATED_KEY = 'kestrane-zoom-dpi-v2-migrated';

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 2;

/** A level the page can use: finite, within 0.5..2, one decimal. */
export function normaliseZoom(level: number): number {
  const finite = Number.isFinite(level) ? level : 1;
  return Math.round(Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, finite)) * 10) / 10;
}

/** Scales the root so that the scaled page exactly fills the window. */
export function applyZoom(root: HTMLElement, level: number): void {
  const style = root.style;
  style.transformOrigin = 'top left';
  if (level === 1) {
    style.transform = '';
    style.width = '';
    style.height = '';
    return;
  }
  style.transform = `scale(${level})`;
  style.width = `${100 / level}%`;
  style.height = `${100 / level}%`;
}

export interface ScreenFacts {
  width: number;
  pixelRatio: number;
}

/** What the page knows of its screen, with unusable values replaced. */
export function screenFacts(
  screenWidth: number | undefined,
  innerWidth: number | undefined,
  ratio: number | undefined,
): ScreenFacts {
  const rawWidth = screenWidth || innerWidth || 0;
  const width = Number.isFinite(rawWidth) && rawWidth > 0 ? rawWidth : 0;
  const pixelRatio = ratio !== undefined && Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
  return { width, pixelRatio };
}

/** The level a large screen without scaling of its own starts with. */
export function defaultZoomFor({ width, pixelRatio }: ScreenFacts): number {
  if (width === 0 || pixelRatio >= 1.5) return 1;
  if (width >= 3840) return 1.2;
  if (width >= 2560) return 1.1;
  return 1;
}

/**
 * The once-per-profile steps at start: choose a level for the screen on the
 * very first start, then lower an earlier automatic 1.25 or 1.5 that a
 * screen with its own scaling made too large. `setZoom` stores a level.
 */
export function initialiseZoom(
  storage: PreferenceStorage,
  screen: ScreenFacts,
  setZoom: (level: number) => void,
): void {
  const store = storage();
  if (store.getItem(ZOOM_AUTO_INITED_KEY) === null) {
    if (store.getItem(ZOOM_KEY) === null) setZoom(defaultZoomFor(screen));
    store.setItem(ZOOM_AUTO_INITED_KEY, '1');
  }
  if (store.getItem(ZOOM_MIGRATED_KEY) !== null) return;
  store.setItem(ZOOM_MIGRATED_KEY, '1');
  if (store.getItem(ZOOM_AUTO_INITED_KEY) === null || store.getItem(ZOOM_USER_SET_KEY) !== null) return;
  const stored = Number(store.getItem(ZOOM_KEY));
  if (Math.abs(stored - 1.25) > 0.001 && Math.abs(stored - 1.5) > 0.001) return;
  const fallback = defaultZoomFor(screen);
  if (fallback < stored) setZoom(fallback);
}

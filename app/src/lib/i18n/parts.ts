// The message tables of the screens that load on first use. Each screen's
// texts travel with it, apart from the entry: the import of a screen names
// the parts it shows (`withStrings` in index.ts), and they are loaded in the
// current language before the screen renders.
import type { LocaleCode, Message } from './types';

type Table = Readonly<Record<string, Message>>;

/** The loaders of one part's tables, by language. */
export type PartLoaders = Readonly<Record<LocaleCode, () => Promise<Table>>>;

/** Every part, with the loaders of its English and Chinese tables. */
export const STRING_PARTS = {
  layout: {
    en: () => import('./parts/layout.en').then((m) => m.default),
    'zh-CN': () => import('./parts/layout.zh-CN').then((m) => m.default),
  },
  publish: {
    en: () => import('./parts/publish.en').then((m) => m.default),
    'zh-CN': () => import('./parts/publish.zh-CN').then((m) => m.default),
  },
  plugins: {
    en: () => import('./parts/plugins.en').then((m) => m.default),
    'zh-CN': () => import('./parts/plugins.zh-CN').then((m) => m.default),
  },
  settings: {
    en: () => import('./parts/settings.en').then((m) => m.default),
    'zh-CN': () => import('./parts/settings.zh-CN').then((m) => m.default),
  },
  export: {
    en: () => import('./parts/export.en').then((m) => m.default),
    'zh-CN': () => import('./parts/export.zh-CN').then((m) => m.default),
  },
  templates: {
    en: () => import('./parts/templates.en').then((m) => m.default),
    'zh-CN': () => import('./parts/templates.zh-CN').then((m) => m.default),
  },
  snapshots: {
    en: () => import('./parts/snapshots.en').then((m) => m.default),
    'zh-CN': () => import('./parts/snapshots.zh-CN').then((m) => m.default),
  },
  stats: {
    en: () => import('./parts/stats.en').then((m) => m.default),
    'zh-CN': () => import('./parts/stats.zh-CN').then((m) => m.default),
  },
  boards: {
    en: () => import('./parts/boards.en').then((m) => m.default),
    'zh-CN': () => import('./parts/boards.zh-CN').then((m) => m.default),
  },
  mindmap: {
    en: () => import('./parts/mindmap.en').then((m) => m.default),
    'zh-CN': () => import('./parts/mindmap.zh-CN').then((m) => m.default),
  },
  ai: {
    en: () => import('./parts/ai.en').then((m) => m.default),
    'zh-CN': () => import('./parts/ai.zh-CN').then((m) => m.default),
  },
  errors: {
    en: () => import('./parts/errors.en').then((m) => m.default),
    'zh-CN': () => import('./parts/errors.zh-CN').then((m) => m.default),
  },
  imageHost: {
    en: () => import('./parts/imageHost.en').then((m) => m.default),
    'zh-CN': () => import('./parts/imageHost.zh-CN').then((m) => m.default),
  },
  updater: {
    en: () => import('./parts/updater.en').then((m) => m.default),
    'zh-CN': () => import('./parts/updater.zh-CN').then((m) => m.default),
  },
  cliShim: {
    en: () => import('./parts/cliShim.en').then((m) => m.default),
    'zh-CN': () => import('./parts/cliShim.zh-CN').then((m) => m.default),
  },
  about: {
    en: () => import('./parts/about.en').then((m) => m.default),
    'zh-CN': () => import('./parts/about.zh-CN').then((m) => m.default),
  },
} satisfies Record<string, PartLoaders>;

/** The name of a part's tables. */
export type StringPart = keyof typeof STRING_PARTS;

/** A key of a part's table. */
export type PartMessageKey = {
  [P in StringPart]: keyof Awaited<ReturnType<(typeof STRING_PARTS)[P]['en']>>;
}[StringPart];

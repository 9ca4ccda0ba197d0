// The new-file naming as the window holds it: the flow itself (templates,
// series, macros) loads when first asked for, not with the first screen.

import { lazyModule } from '../lazy/lazyModule';
import type { NewFileEnvironment, NewFileNaming } from './newFileFlow';

/** What the window asks of the new-file naming. */
export type NewFileNamingFlow = Pick<
  NewFileNaming,
  | 'template'
  | 'proposeNewFileName'
  | 'handleNewFile'
  | 'setTemplate'
  | 'setDetectFromFolder'
  | 'setAutoRenameFromH1'
  | 'tryRenameAfterSave'
>;

/** The naming for `env`, built from its module on the first call. */
export function lazyNewFileNaming(env: NewFileEnvironment): NewFileNamingFlow {
  const flow = lazyModule(async () => {
    const { NewFileNaming } = await import('./newFileFlow');
    return { default: new NewFileNaming(env) };
  });
  return {
    get template() {
      return env.settings.effective.new_file.template;
    },
    proposeNewFileName: async (folder, extension) => (await flow.load()).proposeNewFileName(folder, extension),
    handleNewFile: async () => (await flow.load()).handleNewFile(),
    setTemplate: async (text) => (await flow.load()).setTemplate(text),
    setDetectFromFolder: async (value) => (await flow.load()).setDetectFromFolder(value),
    setAutoRenameFromH1: async (value) => (await flow.load()).setAutoRenameFromH1(value),
    tryRenameAfterSave: async (path, content) => {
      // Only a template with "{title}" renames after a save: no load for the others.
      if (!env.settings.effective.new_file.template.includes('{title}')) return path;
      return (await flow.load()).tryRenameAfterSave(path, content);
    },
  };
}

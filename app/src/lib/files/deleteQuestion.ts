// The question before a file or folder of the tree is deleted. Loaded with
// the working layout's texts when the writer first deletes.

import type { ConfirmOptions } from '../dialogs';
import { t } from '../i18n';

/**
 * What is asked before `name` is deleted (`unsaved`: with unsaved text of a
 * tab in it): the question, and its box, whose button says what it does. A
 * warning takes no key already on its way (a Delete held down): Tab reaches
 * the buttons, Escape answers no.
 */
export function deleteQuestion(name: string, unsaved: boolean): [string, ConfirmOptions] {
  const question = t('sidebar.confirmDelete', { name }) + (unsaved ? '\n\n' + t('sidebar.confirmDeleteUnsaved') : '');
  const label = t('sidebar.delete');
  return [question, { title: label, kind: 'warning', okLabel: label, cancelLabel: t('dialog.cancel') }];
}

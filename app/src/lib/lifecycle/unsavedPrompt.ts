/** The writer's answer to the unsaved-changes question. */
export type UnsavedAnswer = 'save' | 'discard' | 'cancel';

export interface UnsavedPrompt {
  /** One file name, or several joined by ", ". */
  fileNames: string;
  /** Text of the save button. */
  saveLabel: string;
}

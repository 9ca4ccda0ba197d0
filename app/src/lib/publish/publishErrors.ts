// Why a publication stopped before anything was posted, kept apart from its
// wording so that the dialog can say it in the interface's language.

export type PublishStep = 'notImage' | 'readFailed' | 'uploadFailed';

const ENGLISH: Record<PublishStep, (target: string, detail: string) => string> = {
  notImage: (target) => `Read failed for ${target}: not an image file`,
  readFailed: (target, detail) => `Read failed for ${target}: ${detail}`,
  uploadFailed: (target, detail) => `Image upload failed for ${target}: ${detail}`,
};

/** A picture of the post that could not be read or uploaded; `detail` is the back end's error text. */
export class PublishStepError extends Error {
  constructor(
    readonly step: PublishStep,
    readonly target: string,
    readonly detail = '',
  ) {
    super(ENGLISH[step](target, detail));
    this.name = 'PublishStepError';
  }
}

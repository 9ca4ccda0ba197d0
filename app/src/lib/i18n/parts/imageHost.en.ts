import type { Message } from '../types';

/** The English texts of uploading a document’s pictures to the image host; they load with it. */
export default {
  'imageHost.needsSavedFile': 'Open a saved file before running upload-all.',
  'imageHost.uploadAllFailed': 'Could not upload the images',
  'imageHost.noLocalImages': 'No local images to upload.',
  'imageHost.uploadedAll': 'Uploaded {count} image(s).',
  'imageHost.uploadedSome': '{done}/{total} uploaded; {failed} failed.',
} satisfies Record<string, Message>;

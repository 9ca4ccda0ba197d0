import type { Message } from '../types';

/** The English texts of the update flow; they load with it. */
export default {
  // Updates: the check, the banner and the progress box.
  'updater.checkTitle': 'Check for Updates',
  'updater.portableDisabled': 'Updates disabled in portable mode',
  'updater.noUpdatesTitle': 'No Updates',
  'updater.noUpdatesMessage': 'You are already on the latest version.',
  'updater.checkFailedTitle': 'Update Check Failed',
  'updater.checkFailedMessage': 'Could not check for updates. Please check your network connection.',
  'updater.availableTitle': 'Update Available',
  'updater.availableMessage':
    'New version v{version} is available.\n\n{notes}\n\nDownload and install now? You will be asked whether to restart after install completes.',
  'updater.updateNow': 'Update Now',
  'updater.notNow': 'Not Now',
  'updater.skipTitle': 'Skip This Version?',
  'updater.skipMessage':
    "Do you want to skip version v{version}?\n\nYou won't be reminded about this version again. You'll still be notified when a newer version is released.",
  'updater.skipVersion': 'Skip This Version',
  'updater.remindLater': 'Remind Me Later',
  'updater.relaunchFailedTitle': 'Restart Failed',
  'updater.relaunchFailedMessage':
    'Could not restart Kestrane automatically.\n\nDetails: {detail}\n\nPlease quit and reopen the app manually to finish the update.',
} satisfies Record<string, Message>;

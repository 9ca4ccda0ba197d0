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
  'updater.bannerTitle': 'Update v{version} ready',
  'updater.bannerHint': 'Click Install to download and install in the background.',
  'updater.bannerInstall': 'Install',
  'updater.bannerDismiss': 'Dismiss',
  'updater.downloadingTitle': 'Downloading v{version}…',
  'updater.installingTitle': 'Installing Update',
  'updater.installingMessage':
    "Applying the new version. This usually takes a few seconds — please don't quit Kestrane.",
  'updater.readyTitle': 'Update Installed',
  'updater.restartMessage':
    'Kestrane v{version} has been installed. Restart now to start using the new version?\n\nYou can also restart later from the menu.',
  'updater.restartLater': 'Restart Later',
  'updater.restartNow': 'Restart Now',
  'updater.downloadFailedTitle': 'Update Download Failed',
  'updater.downloadFailedMessage':
    'Could not download or install the update.\n\nDetails: {detail}\n\nIf the problem persists, please download the latest version manually from the website.',
  'updater.dismiss': 'Dismiss',
} satisfies Record<string, Message>;

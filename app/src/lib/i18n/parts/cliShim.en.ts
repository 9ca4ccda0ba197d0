import type { Message } from '../types';

/** The English texts of the launcher install dialogs; they load with it. */
export default {
  // Launcher install dialog flow
  'cliShim.title': "'kestrane' Command",
  'cliShim.statusFailed': 'Could not check the CLI status: {detail}',
  'cliShim.confirmInstall':
    "Install the 'kestrane' shim at:\n\n{path}\n\nAfter this, you can run 'kestrane file.md' or 'kestrane /path/to/folder' from any terminal.",
  'cliShim.alreadyInstalled':
    "'kestrane' is already installed at:\n\n{path}\n\nReinstall (refreshes the shim contents)?",
  'cliShim.install': 'Install',
  'cliShim.reinstall': 'Reinstall',
  'cliShim.cancel': 'Cancel',
  'cliShim.installFailed':
    'Could not install the CLI shim.\n\nDetails: {detail}\n\nIf the install path is read-only, retry from a terminal:\n  sudo ln -sf <bundled-cli/kestrane> /usr/local/bin/kestrane',
  'cliShim.installedUnix': 'Installed at {path}.\n\nOpen a new terminal and try:\n  kestrane --help',
} satisfies Record<string, Message>;

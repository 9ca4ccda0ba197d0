import type { Message } from '../types';

/** The English texts of the About dialog and its licences; they load with it. */
export default {
  'about.title': 'About Kestrane',
  'about.version': 'Version {version}',
  'about.description': 'A desktop writing application for authors of long-form fiction and other Markdown writing.',
  'about.licence':
    'Kestrane is free software under the MIT licence. It embeds open-source components, each under its own licence.',
  'about.copyright': '© The Kestrane developers',
  'about.showLicences': 'Licences',
  'about.close': 'Close',
  'about.back': 'Back',
  'about.licencesTitle': 'Licences',
  'about.filter': 'Filter by name or licence',
  'about.count': '{count} components',
  'about.listLabel': 'Components',
  'about.loading': 'Loading the licences…',
  'about.loadFailed': 'The licences could not be loaded: {error}',
  'about.noMatch': 'No component matches.',
  'about.licenceLine': 'Licence: {license}',
  'about.textLabel': 'Licence text of {name}',
} satisfies Record<string, Message>;

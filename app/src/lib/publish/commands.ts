// The back end's publishing commands, chosen by the channel's platform.

import { commands, type PlatformConfig } from '../ipc/bindings';
import type { PublishCommands } from './pipeline';

export const publishCommands: PublishCommands = {
  readImageBytes: (path) => commands.readImageBytes(path),
  uploadImage(platform, bytes, filename, mime, config: PlatformConfig) {
    switch (platform) {
      case 'ghost':
        return commands.uploadPostImageGhost(bytes, filename, mime, config);
      case 'wordpress_self_hosted':
        return commands.uploadPostImageWordpressSelfHosted(bytes, filename, mime, config);
      case 'wordpress_com':
        return commands.uploadPostImageWordpressCom(bytes, filename, mime, config);
      case 'medium':
        return commands.uploadPostImageMedium(bytes, filename, mime, config);
    }
  },
  convertMarkdownToHtml: (markdown) => commands.convertMarkdownToHtml(markdown),
  publish(platform, input, config) {
    switch (platform) {
      case 'ghost':
        return commands.publishToGhost(input, config);
      case 'wordpress_self_hosted':
        return commands.publishToWordpressSelfHosted(input, config);
      case 'wordpress_com':
        return commands.publishToWordpressCom(input, config);
      case 'medium':
        return commands.publishToMedium(input, config);
    }
  },
};

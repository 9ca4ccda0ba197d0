// The back end's commands that send a writer's work out: pictures to an
// image host, posts and their pictures to a publishing channel. Each kind of
// host or channel has commands of its own, chosen here by the kind its
// settings name; tests pass their own objects of the same shapes.

import { commands, type PlatformConfig, type ProviderConfig } from '../ipc/bindings';
import type { ImageHostCommands } from '../imageHost/uploads';
import type { PublishCommands } from './pipeline';

const HOST_UPLOADS = {
  qiniu: commands.uploadImageQiniu,
  aliyun_oss: commands.uploadImageAliyunOss,
  s3: commands.uploadImageS3,
  imgur: commands.uploadImageImgur,
  smms: commands.uploadImageSmms,
  custom: commands.uploadImageCustom,
} satisfies Record<ProviderConfig['provider'], typeof commands.uploadImageQiniu>;

const POST_IMAGE_UPLOADS = {
  ghost: commands.uploadPostImageGhost,
  wordpress_self_hosted: commands.uploadPostImageWordpressSelfHosted,
  wordpress_com: commands.uploadPostImageWordpressCom,
  medium: commands.uploadPostImageMedium,
} satisfies Record<PlatformConfig['platform'], typeof commands.uploadPostImageGhost>;

const POSTS = {
  ghost: commands.publishToGhost,
  wordpress_self_hosted: commands.publishToWordpressSelfHosted,
  wordpress_com: commands.publishToWordpressCom,
  medium: commands.publishToMedium,
} satisfies Record<PlatformConfig['platform'], typeof commands.publishToGhost>;

/** The live commands of image hosting and publishing. */
export const sendingCommands: ImageHostCommands & PublishCommands = {
  readImageBytes: (path) => commands.readImageBytes(path),
  getImageHostSettings: () => commands.getImageHostSettings(),
  upload: (provider, ...args) => HOST_UPLOADS[provider](...args),
  uploadImage: (platform, ...args) => POST_IMAGE_UPLOADS[platform](...args),
  convertMarkdownToHtml: (markdown) => commands.convertMarkdownToHtml(markdown),
  // The conversion is one of the window's Pandoc runs, which its Stop ends.
  stopConversion: () => commands.cancelExport(),
  publish: (platform, ...args) => POSTS[platform](...args),
};

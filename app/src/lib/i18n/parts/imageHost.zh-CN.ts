import type { Translation } from '../types';
import type english from './imageHost.en';

/** The Chinese (Simplified) texts of uploading a document’s pictures to the image host. */
export default {
  'imageHost.needsSavedFile': '请先打开已保存的文件，再上传全部图片。',
  'imageHost.uploadAllFailed': '无法上传图片',
  'imageHost.noLocalImages': '没有需要上传的本地图片。',
  'imageHost.uploadedAll': '已上传 {count} 张图片。',
  'imageHost.uploadedSome': '已上传 {done}/{total}；{failed} 张失败。',
} satisfies Translation<typeof english>;

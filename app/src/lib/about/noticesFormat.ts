// The layout of the licence notices the page build writes
// (app/scripts/thirdPartyNotices.ts) and the About dialog reads: sections
// apart by a line of this many "=", each opening with "Key: value" lines.
export const NOTICES_SEPARATOR = '='.repeat(79);

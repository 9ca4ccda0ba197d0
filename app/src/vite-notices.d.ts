// The licence notices the page build gathers (app/scripts/thirdPartyNotices.ts).
declare module 'virtual:kestrane-notices' {
  const notices: string;
  export default notices;
}

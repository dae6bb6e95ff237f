// The exported HTML page's drawing code, bundled at build time.
declare module 'virtual:plan-page-script' {
  const code: string;
  export default code;
}

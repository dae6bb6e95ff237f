// Grammar files are compiled to their parsers when the page is built.
declare module '*.grammar' {
  import type { LRParser } from '@lezer/lr';
  export const parser: LRParser;
}

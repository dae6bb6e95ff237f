// What the editor tells the outline: its headings and where the reader is.

export interface OutlineHeading {
  level: number;
  /** The heading's visible text; never empty. */
  text: string;
  /** Document offset where the heading starts (editor headings only). */
  from?: number;
  /** 1-based line of the heading (editor headings only). */
  line?: number;
}

/** The receiver the active editor reports to. */
export interface OutlineFeed {
  onHeadings(headings: OutlineHeading[]): void;
  onReadingPos(offset: number): void;
  onUserScroll(): void;
}

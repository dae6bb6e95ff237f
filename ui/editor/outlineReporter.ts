// Reports the note's headings and the reading position to the outline feed.
import type { Extension } from '@codemirror/state';
import type { OutlineFeed } from './outline';

export function outlineReporter(_getFeed: () => OutlineFeed | null): Extension {
  return [];
}

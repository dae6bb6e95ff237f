// The status bar: the one status message, the active tab's path, its word count and
// the editor mode switch.
import { useEffect, useRef, useState } from 'react';
import { isDiagramPath, isEmailPath, isMarkdownPath } from '../documents/kinds';
import type { Tab } from './session';
import { SYNC_COUNT_LIMIT, countWords, countWordsInSlices, formatWordCount } from './wordCount';
import type { EditorMode } from './workspace';

const WORD_COUNT_DELAY_MS = 300;

/** The word count of the active tab: at once when the tab changes, 300 ms after its text stops changing. */
function useWordCount(active: Tab | null): number | null {
  const [words, setWords] = useState<number | null>(null);
  const countable = Boolean(active && !isEmailPath(active.path) && !isDiagramPath(active.path));
  const activeId = active?.id ?? null;
  const activeText = active?.content ?? '';
  const countedTab = useRef<string | null>(null);
  useEffect(() => {
    if (!countable) {
      countedTab.current = activeId;
      setWords(null);
      return;
    }
    const switched = countedTab.current !== activeId;
    countedTab.current = activeId;
    if (activeText.length > SYNC_COUNT_LIMIT) {
      // A long note is counted in slices, so opening it or typing in it never waits.
      let stale = false;
      const t = setTimeout(
        () => void countWordsInSlices(activeText, () => stale).then((n) => n !== null && setWords(n)),
        switched ? 0 : WORD_COUNT_DELAY_MS,
      );
      return () => {
        stale = true;
        clearTimeout(t);
      };
    }
    if (switched) {
      setWords(countWords(activeText));
      return;
    }
    const t = setTimeout(() => setWords(countWords(activeText)), WORD_COUNT_DELAY_MS);
    return () => clearTimeout(t);
  }, [activeId, activeText, countable]);
  return countable ? words : null;
}

export function StatusBar(props: { status: string; active: Tab | null; mode: EditorMode; onMode(mode: EditorMode): void }) {
  const { active } = props;
  const words = useWordCount(active);
  const markdownActive = !active || isMarkdownPath(active.path ?? active.name);
  return (
    <footer className="statusbar">
      <span className="status-message" data-testid="status" role="status">
        {props.status}
      </span>
      <span className="status-path" title={active?.path ?? undefined}>
        {/* The mark keeps the leading "/" in place in a right-to-left cut box. */}
        {active?.path ? `\u200e${active.path}` : 'Untitled buffer'}
      </span>
      <span className="status-meta">{words !== null ? formatWordCount(words) : ''}</span>
      {markdownActive ? <ModeSwitch mode={props.mode} onChange={props.onMode} /> : null}
    </footer>
  );
}

function ModeSwitch(props: { mode: EditorMode; onChange(mode: EditorMode): void }) {
  const modes: Array<[EditorMode, string]> = [
    ['live', 'Live'],
    ['source', 'Source'],
    ['reading', 'Reading'],
  ];
  return (
    <div className="mode-switch" role="group" aria-label="Editor mode">
      {modes.map(([m, label]) => (
        <button
          key={m}
          type="button"
          className={m === props.mode ? 'active' : undefined}
          aria-pressed={m === props.mode}
          onClick={() => props.onChange(m)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

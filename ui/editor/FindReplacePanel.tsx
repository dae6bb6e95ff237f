// Find and replace over the active editor's search state: the count follows typing,
// and "Replace all" asks first.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { EditorHandle } from './editorHandle';
import type { MatchCount } from './editorSearch';
import './panels.css';

export interface FindReplacePanelProps {
  editor: EditorHandle | null;
  focusSignal: number;
  seed: string;
  onClose: () => void;
}

const NONE: MatchCount = { total: 0, current: 0 };
export const FIND_MEASURE = 'penrik-find-query';

export function FindReplacePanel(props: FindReplacePanelProps) {
  const { editor } = props;
  const [query, setQuery] = useState('');
  const [replace, setReplace] = useState('');
  const [caseSensitive, setCase] = useState(false);
  const [wholeWord, setWhole] = useState(false);
  const [regexp, setRegexp] = useState(false);
  const [count, setCount] = useState<MatchCount>(NONE);
  // The query the count answers.
  const [counted, setCounted] = useState('');
  const [confirm, setConfirm] = useState(false);
  const findRef = useRef<HTMLInputElement>(null);

  // Before the frame is drawn: the count then shows in the same frame as the match.
  useLayoutEffect(() => {
    setConfirm(false);
    const start = performance.now();
    setCount(editor ? editor.search.setQuery({ query, replace, caseSensitive, regexp, wholeWord }) : NONE);
    setCounted(query);
    // A user-timing entry per query: what the search costs the page.
    performance.measure?.(FIND_MEASURE, { start, end: performance.now() });
  }, [editor, query, replace, caseSensitive, wholeWord, regexp]);

  // The lower-cased text of a long note is made while the panel opens, not on the first key.
  useEffect(() => {
    if (!editor) return;
    const timer = setTimeout(() => editor.search.prepare(), 0);
    return () => clearTimeout(timer);
  }, [editor]);

  useEffect(() => {
    if (props.seed) setQuery(props.seed);
    const input = findRef.current;
    if (input) {
      input.focus();
      // After the seed is in the box.
      requestAnimationFrame(() => input.select());
    }
  }, [props.focusSignal]); // eslint-disable-line react-hooks/exhaustive-deps

  const close = () => {
    editor?.search.clear();
    props.onClose();
  };

  const run = (op: 'findNext' | 'findPrev' | 'replaceNext') => {
    if (editor) setCount(editor.search[op]());
  };

  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    if (confirm) setConfirm(false);
    else close();
  };

  const total = count.total;
  return (
    <div className="penrik-find" role="dialog" aria-label="Find and replace" onKeyDown={onKey}>
      <div className="pf-head">
        <span className="pf-icon" aria-hidden="true">
          ⌕
        </span>
        <span className="pf-title">Find &amp; replace</span>
        <button type="button" className="pf-close" title="Close (Esc)" aria-label="Close" onClick={close}>
          ×
        </button>
      </div>
      <div className="pf-row">
        <label htmlFor="pf-find-input">Find</label>
        <input
          id="pf-find-input"
          className="pf-input"
          ref={findRef}
          value={query}
          spellCheck={false}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter') return;
            e.preventDefault();
            run(e.shiftKey ? 'findPrev' : 'findNext');
          }}
        />
        <span className={`pf-count${query && total === 0 ? ' none' : ''}`} data-query={counted}>
          {query ? `${count.current} / ${total}` : ''}
        </span>
        <span className="pf-nav">
          <button type="button" className="pf-arrow" title="Previous (Shift+Enter)" aria-label="Previous match" onClick={() => run('findPrev')}>
            ↑
          </button>
          <button type="button" className="pf-arrow" title="Next (Enter)" aria-label="Next match" onClick={() => run('findNext')}>
            ↓
          </button>
        </span>
      </div>
      <div className="pf-row">
        <label htmlFor="pf-replace-input">Replace</label>
        <input
          id="pf-replace-input"
          className="pf-input"
          value={replace}
          spellCheck={false}
          onChange={(e) => setReplace(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter') return;
            e.preventDefault();
            run('replaceNext');
          }}
        />
        <button type="button" className="pf-btn" onClick={() => run('replaceNext')}>
          Replace
        </button>
        <button type="button" className="pf-btn primary" onClick={() => total > 0 && setConfirm(true)}>
          Replace all
        </button>
      </div>
      {confirm ? (
        <div className="pf-confirm" role="alertdialog">
          <span className="pf-confirm-icon" aria-hidden="true">
            ⚠
          </span>
          <span className="pf-confirm-msg">
            {replace ? (
              <>
                Replace all <b>{total}</b> matches with “{replace}”?
              </>
            ) : (
              <>
                Remove all <b>{total}</b> matches?
              </>
            )}
          </span>
          <button type="button" className="pf-confirm-cancel" onClick={() => setConfirm(false)}>
            Cancel
          </button>
          <button
            type="button"
            className="pf-confirm-go"
            onClick={() => {
              if (editor) setCount(editor.search.replaceAll());
              setConfirm(false);
            }}
          >
            {replace ? `Replace ${total}` : `Remove ${total}`}
          </button>
        </div>
      ) : null}
      <div className="pf-foot">
        <label className="pf-check">
          <input type="checkbox" checked={caseSensitive} onChange={(e) => setCase(e.target.checked)} /> Match case
        </label>
        <label className="pf-check">
          <input type="checkbox" checked={wholeWord} onChange={(e) => setWhole(e.target.checked)} /> Whole word
        </label>
        <label className="pf-check">
          <input type="checkbox" checked={regexp} onChange={(e) => setRegexp(e.target.checked)} /> Regex
        </label>
        <span className="pf-keys">Enter next · Esc close</span>
      </div>
    </div>
  );
}

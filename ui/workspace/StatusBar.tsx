// The status bar: the one status message, the active tab's path, its word count and
// the editor mode switch.
import { isDiagramPath, isEmailPath, isMarkdownPath } from '../documents/kinds';
import type { Tab } from './session';
import { useWordCount } from './useWordCount';
import { formatWordCount } from './wordCount';
import type { EditorMode } from './workspace';

export function StatusBar(props: { status: string; active: Tab | null; mode: EditorMode; onMode(mode: EditorMode): void }) {
  const { active } = props;
  const countable = Boolean(active && !isEmailPath(active.path) && !isDiagramPath(active.path));
  const words = useWordCount(active?.id ?? null, active?.content ?? '', countable);
  const markdownActive = !active || isMarkdownPath(active.path ?? active.name);
  return (
    <footer className="statusbar">
      <span className="status-message" data-testid="status" role="status">
        {props.status}
      </span>
      <span className="status-path" title={active?.path ?? undefined}>
        <bdi>{active?.path || 'Untitled buffer'}</bdi>
      </span>
      <span className="status-meta">{words !== null && countable ? formatWordCount(words) : ''}</span>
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

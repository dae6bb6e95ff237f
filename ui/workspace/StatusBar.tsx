// The status bar: the one status message, the active tab's path, its word count and
// the editor mode switch.
import { BackupChip } from '../backup/BackupChip';
import { isDiagramPath, isEmailPath, isMarkdownPath } from '../documents/kinds';
import type { ReactNode } from 'react';
import type { Tab } from './session';
import { useWordCount } from './useWordCount';
import { formatWordCount } from './wordCount';
import type { EditorMode } from './workspace';
import { FONT_STACK_LABELS, THEME_LABELS, type FontStack, type Theme } from './look';

export function StatusBar(props: {
  status: string;
  active: Tab | null;
  mode: EditorMode;
  onMode(mode: EditorMode): void;
  theme: Theme;
  fontStack: FontStack;
  onCycleTheme(): void;
  onCycleFontStack(): void;
  /** The "Outline" button, when the frame gives one. */
  outlineButton?: ReactNode;
}) {
  const { active } = props;
  const countable = Boolean(active && !isEmailPath(active.path) && !isDiagramPath(active.path));
  const words = useWordCount(active?.id ?? null, active?.content ?? '', countable);
  const markdownActive = !active || isMarkdownPath(active.path ?? active.name);
  return (
    <footer className="statusbar">
      <span className="status-message" data-testid="status" role="status">
        {props.status}
      </span>
      <BackupChip />
      <span className="status-path" title={active?.path ?? undefined}>
        <bdi>{active?.path || 'Untitled buffer'}</bdi>
      </span>
      <span className="status-meta">{words !== null && countable ? formatWordCount(words) : ''}</span>
      <button
        type="button"
        className="status-font-toggle status-theme-toggle"
        aria-label="Cycle color theme"
        title="Cycle theme (Clean → Warm → Nord → Solarized)"
        onClick={props.onCycleTheme}
      >
        <span className={`status-theme-dot status-theme-dot-${props.theme}`} />
        {THEME_LABELS[props.theme]}
      </button>
      <button
        type="button"
        className="status-font-toggle"
        aria-label="Cycle font stack"
        title="Cycle font (System → Inter → Noto)"
        onClick={props.onCycleFontStack}
      >
        {FONT_STACK_LABELS[props.fontStack]}
      </button>
      {props.outlineButton}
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

// The bar above a source file: its syntax language, word wrap, and Beautify and
// Compact where the file is JSON, JSON Lines or XML.
import { useMemo, type ReactNode } from 'react';
import { TokenGenerator } from '../generator/TokenGenerator';
import { languageChoices } from './languages';
import './panels.css';

export interface SyntaxBarProps {
  value: string;
  onChange: (name: string) => void;
  wrap: boolean;
  onToggleWrap: () => void;
  canBeautify: boolean;
  onBeautify: () => void;
  onCompact?: () => void;
  leading?: ReactNode;
  onInsertToken?: (text: string) => void;
}

const keepFocus = (e: React.MouseEvent) => e.preventDefault();

export function SyntaxBar(props: SyntaxBarProps) {
  const choices = useMemo(() => languageChoices(), []);
  return (
    <div className="toolbar lang-toolbar" role="toolbar" aria-label="Syntax language">
      {props.leading ? (
        <>
          {props.leading}
          <span className="tb-divider" aria-hidden="true" />
        </>
      ) : null}
      <span className="lang-label">Syntax</span>
      <select
        className="lang-select"
        aria-label="Syntax highlighting language"
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
      >
        {choices.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </select>
      <button
        type="button"
        className={`wrap-toggle${props.wrap ? ' active' : ''}`}
        title={props.wrap ? 'Word wrap is on. Click to keep each line on one row' : 'Word wrap is off. Click to wrap long lines'}
        aria-pressed={props.wrap}
        onMouseDown={keepFocus}
        onClick={props.onToggleWrap}
      >
        Wrap
      </button>
      {props.canBeautify ? (
        <button type="button" className="tb-btn tb-text" title="Beautify / format this file (Shift+Alt+F)" onMouseDown={keepFocus} onClick={props.onBeautify}>
          Beautify
        </button>
      ) : null}
      {props.onCompact ? (
        <button
          type="button"
          className="tb-btn tb-text"
          title="Back to one record per line, as a JSON Lines file should be saved"
          onMouseDown={keepFocus}
          onClick={props.onCompact}
        >
          Compact
        </button>
      ) : null}
      {props.onInsertToken ? (
        <>
          <span className="tb-divider" aria-hidden="true" />
          <TokenGenerator onGenerate={props.onInsertToken} />
        </>
      ) : null}
    </div>
  );
}

// The formatting toolbar above a Markdown editor: history, heading level, inline and
// block formats, inserts, the generator and the outline toggle. No press takes the
// focus from the editor, so a format applies to the selection the user made.
import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { TokenGenerator } from '../generator/TokenGenerator';
import type { ActiveFormats } from './activeFormats';
import { OutlineToggle } from './OutlinePanel';
import './panels.css';

export interface OutlineToggleProps {
  open: boolean;
  onToggle: () => void;
  shortcut: string;
}

export interface FormatToolbarProps {
  onFormat: (name: string) => void;
  onUndo: () => void;
  onRedo: () => void;
  leading?: ReactNode;
  onInsertImage?: () => void;
  onInsertToken?: (text: string) => void;
  onInsertQr?: () => void;
  onInsertDiagram?: () => void;
  outline?: OutlineToggleProps;
  inTableCell?: boolean;
  onCellLineBreak?: () => void;
  active?: ActiveFormats;
}

/** Formats a table cell takes; "image" only while no picture handler is given. */
const CELL_FORMATS = new Set(['bold', 'italic', 'strike', 'highlight', 'inlineCode', 'link', 'image']);
const CELL_SUFFIX = ' (not available in a table cell)';

const keepFocus = (e: MouseEvent) => e.preventDefault();

const HEADINGS: Array<[string, string, number]> = [
  ['paragraph', 'Paragraph', 0],
  ['heading1', 'Heading 1', 1],
  ['heading2', 'Heading 2', 2],
  ['heading3', 'Heading 3', 3],
  ['heading4', 'Heading 4', 4],
  ['heading5', 'Heading 5', 5],
  ['heading6', 'Heading 6', 6],
];

const headingIcon = (level: number) => (level === 0 ? '¶' : `H${level}`);

/** Closes a menu on a press outside `ref` and on Escape. */
export function useMenuClose(open: boolean, ref: React.RefObject<HTMLElement | null>, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const onDown = (e: globalThis.MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    document.addEventListener('mousedown', onDown, true);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onDown, true);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [open, ref, close]);
}

function ToolButton(props: {
  title: string;
  label: ReactNode;
  onClick: () => void;
  pressed?: boolean;
  disabled?: boolean;
  className?: string;
}) {
  return (
    <button
      type="button"
      className={`tb-btn${props.className ? ` ${props.className}` : ''}${props.pressed ? ' active' : ''}`}
      title={props.title}
      aria-label={props.title}
      aria-pressed={props.pressed === undefined ? undefined : props.pressed}
      disabled={props.disabled}
      onMouseDown={keepFocus}
      onClick={props.onClick}
    >
      {props.label}
    </button>
  );
}

export function FormatToolbar(props: FormatToolbarProps) {
  const inCell = props.inTableCell ?? false;
  const formats = props.active?.formats;
  const heading = inCell ? 0 : (props.active?.heading ?? 0);
  const [menuOpen, setMenuOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  const closeMenu = useRef(() => setMenuOpen(false)).current;
  useMenuClose(menuOpen, menuRef, closeMenu);

  const pictureHandler = Boolean(props.onInsertImage);
  const allowed = (name: string) => !inCell || (CELL_FORMATS.has(name) && !(name === 'image' && pictureHandler));
  const format = (name: string, title: string, label: ReactNode) => {
    const ok = allowed(name);
    return (
      <ToolButton
        key={name}
        title={ok ? title : title + CELL_SUFFIX}
        label={label}
        disabled={!ok}
        pressed={ok && name !== 'fixNumbering' && formats ? formats.has(name as never) : false}
        onClick={() => props.onFormat(name)}
      />
    );
  };
  const divider = (key: string) => <span key={key} className="tb-divider" aria-hidden="true" />;

  return (
    <div className="toolbar format-toolbar" role="toolbar" aria-label="Formatting">
      {props.leading ? (
        <>
          {props.leading}
          {divider('lead')}
        </>
      ) : null}
      <ToolButton title="Undo (Ctrl+Z)" label="↶" onClick={props.onUndo} />
      <ToolButton title="Redo (Ctrl+Y)" label="↷" onClick={props.onRedo} />
      {divider('history')}
      <div className="tb-menu-wrap" ref={menuRef}>
        <button
          type="button"
          className={`tb-btn tb-heading-trigger${menuOpen ? ' open' : ''}`}
          title={inCell ? `Heading level${CELL_SUFFIX}` : 'Heading level'}
          aria-label={heading > 0 ? `Heading level: Heading ${heading}` : 'Heading level'}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          disabled={inCell}
          onMouseDown={keepFocus}
          onClick={() => setMenuOpen((o) => !o)}
        >
          {headingIcon(heading)} ▾
        </button>
        {menuOpen ? (
          <div className="tb-menu" role="menu">
            {HEADINGS.map(([name, label, level]) => (
              <button
                key={name}
                type="button"
                role="menuitemradio"
                aria-checked={level === heading}
                className={level === heading ? 'active' : undefined}
                onMouseDown={keepFocus}
                onClick={() => {
                  setMenuOpen(false);
                  props.onFormat(name);
                }}
              >
                {label}
              </button>
            ))}
          </div>
        ) : null}
      </div>
      {divider('heading')}
      {format('bold', 'Bold (Ctrl+B)', <b>B</b>)}
      {format('italic', 'Italic (Ctrl+I)', <i>I</i>)}
      {format('strike', 'Strikethrough', <s>S</s>)}
      {format('highlight', 'Highlight', <mark>H</mark>)}
      {format('inlineCode', 'Inline code', <code>{'<>'}</code>)}
      {inCell && props.onCellLineBreak ? (
        <ToolButton title="Line break in cell (Shift+Enter)" label="↵" onClick={props.onCellLineBreak} />
      ) : null}
      {divider('inline')}
      {format('bulletList', 'Bullet list', '•')}
      {format('numberedList', 'Numbered list', '1.')}
      {format('taskList', 'Task list', '☑')}
      {format('blockquote', 'Quote', '❝')}
      {format('fixNumbering', 'Fix list numbering (whole file)', '1↻')}
      {divider('block')}
      {format('link', 'Link', '🔗')}
      {props.onInsertImage && !inCell ? (
        <ToolButton title="Image" label="🖼" onClick={props.onInsertImage} />
      ) : (
        format('image', 'Image', '🖼')
      )}
      {props.onInsertQr ? (
        <ToolButton
          title={inCell ? `QR code${CELL_SUFFIX}` : 'QR code'}
          label="▦"
          disabled={inCell}
          onClick={props.onInsertQr}
        />
      ) : null}
      {props.onInsertDiagram ? (
        <ToolButton
          title={inCell ? `Diagram${CELL_SUFFIX}` : 'Diagram'}
          label="◇"
          disabled={inCell}
          onClick={props.onInsertDiagram}
        />
      ) : null}
      {format('codeBlock', 'Code block', '{ }')}
      {format('table', 'Table', '▤')}
      {format('horizontalRule', 'Horizontal rule', '―')}
      {props.onInsertToken ? (
        <>
          {divider('generator')}
          <TokenGenerator onGenerate={props.onInsertToken} />
        </>
      ) : null}
      {props.outline ? (
        <>
          <span className="tb-spacer" />
          <OutlineToggle {...props.outline} />
        </>
      ) : null}
    </div>
  );
}

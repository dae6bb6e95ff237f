// The open entry as a form: title, type and tags above the Live editor of its body.
// The form reads the entry's text once when it is built and keeps its own header
// record; every change rewrites the whole text and hands it on.
import { useCallback, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { EditorView } from '@codemirror/view';
import { MarkdownEditor, type ActiveFormats, type EditorHandle, type OutlineFeed } from '../editor/MarkdownEditor';
import { cleanTag, formatLocalTime, parseKbEntry, writeFrontMatter, type KbEntryMeta, type KbEntryType } from './model';

export interface KbEntryFormProps {
  text: string;
  path: string | null;
  allTags: string[];
  types: KbEntryType[];
  cursorLine?: number | null;
  onChange: (text: string) => void;
  /** The Knowledge Base folder: where an entry without a file yet will be written. */
  root?: string;
  onCursorLine?: (line: number) => void;
  onPaste?: (event: ClipboardEvent, view: EditorView) => boolean;
  /** The formatting toolbar, given the editor it acts on. */
  toolbar?: (editor: EditorHandle | null) => ReactNode;
  editorRef?: (handle: EditorHandle | null) => void;
  /** The outline's feed while the outline is shown. */
  outline?: OutlineFeed | null;
  onActiveFormats?: ((formats: ActiveFormats) => void) | null;
}

export function KbEntryForm(props: KbEntryFormProps) {
  const { onChange } = props;
  // Read once: the parent rebuilds the form (a new key) when the text is replaced from disk.
  const initial = useMemo(() => parseKbEntry(props.text, 'Untitled', new Date(), props.path), []); // eslint-disable-line react-hooks/exhaustive-deps
  const meta = useRef<KbEntryMeta>(initial.meta);
  const body = useRef(initial.body);
  const [, redraw] = useState(0);
  const [tagText, setTagText] = useState('');
  const [editor, setEditor] = useState<EditorHandle | null>(null);
  const { editorRef } = props;
  const onEditor = useCallback(
    (h: EditorHandle | null) => {
      setEditor(h);
      editorRef?.(h);
    },
    [editorRef],
  );

  const commit = (patch: Partial<KbEntryMeta>, newBody?: string) => {
    const next: KbEntryMeta = { ...meta.current, ...patch, updated: formatLocalTime(new Date()) };
    if (next.status === 'inbox') next.status = 'curated';
    meta.current = next;
    if (newBody !== undefined) body.current = newBody;
    redraw((n) => n + 1);
    onChange(writeFrontMatter({ meta: next, body: body.current }));
  };

  const addTag = (raw: string) => {
    const tag = cleanTag(raw);
    setTagText('');
    if (!tag || meta.current.tags.includes(tag)) return;
    commit({ tags: [...meta.current.tags, tag] });
  };

  const onTagKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' || e.key === ',') {
      e.preventDefault();
      addTag(tagText);
    } else if (e.key === 'Backspace' && tagText === '' && meta.current.tags.length > 0) {
      e.preventDefault();
      commit({ tags: meta.current.tags.slice(0, -1) });
    }
  };

  const m = meta.current;
  // A new entry's file will be its id in the root: naming it so from the start keeps
  // the editor (which is rebuilt for another document path) as it is at the first save.
  const documentPath = props.path ?? (props.root && m.id ? `${props.root.replace(/[/\\]+$/, '')}/${m.id}.md` : null);
  const known = props.types.some((t) => t.id === m.type);
  const suggestions = props.allTags.filter((t) => !m.tags.includes(t));
  const listId = `kb-tag-suggestions-${useMemo(() => Math.random().toString(36).slice(2), [])}`;

  return (
    <div className="kb-form">
      <div className="kb-form-fields">
        <input
          className="kb-form-title"
          placeholder="Title…"
          aria-label="Title"
          value={m.title}
          onChange={(e) => commit({ title: e.target.value })}
        />
        <select aria-label="Type" value={known ? m.type : ''} onChange={(e) => e.target.value && commit({ type: e.target.value })}>
          <option value="">Select a type</option>
          {props.types.map((t) => (
            <option key={t.id} value={t.id}>
              {t.label}
            </option>
          ))}
        </select>
        <div className="kb-form-tags">
          {m.tags.map((t) => (
            <span key={t} className="kb-chip">
              {t}
              <button type="button" aria-label={`Remove ${t}`} onClick={() => commit({ tags: m.tags.filter((x) => x !== t) })}>
                ×
              </button>
            </span>
          ))}
          <input
            placeholder={m.tags.length === 0 ? 'Add tags…' : undefined}
            aria-label="Add tag"
            list={listId}
            value={tagText}
            onChange={(e) => setTagText(e.target.value)}
            onKeyDown={onTagKey}
            onBlur={() => tagText && addTag(tagText)}
          />
          <datalist id={listId}>
            {suggestions.map((t) => (
              <option key={t} value={t} />
            ))}
          </datalist>
        </div>
      </div>
      {props.toolbar?.(editor)}
      <MarkdownEditor
        content={body.current}
        mode="live"
        kind="markdown"
        documentPath={documentPath}
        cursorLine={props.cursorLine}
        onCursorLine={props.onCursorLine}
        onPaste={props.onPaste}
        onChange={(text) => {
          if (text !== body.current) commit({}, text);
        }}
        ref={onEditor}
        outline={props.outline}
        onActiveFormats={props.onActiveFormats}
      />
    </div>
  );
}

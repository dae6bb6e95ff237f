// Two versions of one entry side by side, line by line, and the user's choice of
// which to keep. Writing over the main file is a checked save against the text the
// dialog read, so a change that arrived meanwhile is kept too.
import { useEffect, useState } from 'react';
import { folderOf } from '../documents/paths';
import { errorText } from '../shell/invoke';
import { Modal, useEscape } from '../workspace/prompt';
import type { KbEntry } from './commands';
import { newUlid, parseKbEntry, writeFrontMatter } from './model';
import { diffLines, parseConflictTag, type KbVersionGroup } from './versions';

export interface KbVersionsDialogProps {
  group: KbVersionGroup;
  read: (path: string) => Promise<string>;
  /** Writes `text` over `path` only when it still holds `expected`; anything else is kept as a copy. */
  write: (path: string, text: string, expected: string) => Promise<void>;
  remove: (path: string) => Promise<void>;
  create: (folder: string, fileName: string, content: string) => Promise<string>;
  onChanged: () => void;
  onClose: () => void;
}

function failureText(e: unknown): string {
  return e instanceof Error ? e.message : errorText(e) || String(e);
}

function origin(other: KbEntry): string {
  if (!other.conflictTag) return other.filename;
  const tag = parseConflictTag(other.conflictTag);
  const when = tag.when ? `, ${tag.when.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' })}` : '';
  return `From ${tag.device}${when}`;
}

export function KbVersionsDialog(props: KbVersionsDialogProps) {
  const { group, read } = props;
  const [index, setIndex] = useState(0);
  const [texts, setTexts] = useState<{ main: string; other: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const other = group.others[index];

  useEffect(() => {
    let live = true;
    setTexts(null);
    setError(null);
    if (!other) return;
    Promise.all([read(group.main.path), read(other.path)]).then(
      ([main, text]) => live && setTexts({ main, other: text }),
      (e) => live && setError(failureText(e)),
    );
    return () => {
      live = false;
    };
  }, [group, other, read]);

  useEscape(busy ? undefined : props.onClose);
  if (!other) return null;

  const answer = async (run: (t: { main: string; other: string }) => Promise<void>) => {
    if (!texts) return;
    setBusy(true);
    setError(null);
    try {
      await run(texts);
      props.onChanged();
      if (index + 1 < group.others.length) setIndex(index + 1);
      else props.onClose();
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  };

  const keepThis = () => answer(async () => props.remove(other.path));
  const keepOther = () =>
    answer(async (t) => {
      await props.write(group.main.path, t.other, t.main);
      await props.remove(other.path);
    });
  const keepBoth = () =>
    answer(async (t) => {
      const note = parseKbEntry(t.other, other.title, new Date());
      note.meta.id = newUlid();
      await props.create(folderOf(other.path) ?? '', `${note.meta.id}.md`, writeFrontMatter(note));
      await props.remove(other.path);
    });

  const diff = texts ? diffLines(texts.main, texts.other) : null;
  const title = group.main.title || group.main.filename;
  const count = group.others.length;
  const ready = texts !== null && !busy;

  return (
    <Modal className="kb-versions" labelledBy="kb-versions-title" onCancel={busy ? undefined : props.onClose}>
      <h2 id="kb-versions-title" className="modal-title">
        {`Two versions of “${title}”`}
      </h2>
      <p className="modal-text">
        {'This entry was changed on two devices before they synced, so both versions were kept. Choose which one to keep.'}
        {count > 1 && ` Version ${index + 1} of ${count}.`}
      </p>
      <p className="kb-versions-legend">
        <span>− Only in this version</span> <span>{`+ Only in the other version (${origin(other)})`}</span>
      </p>
      <div className="kb-diff" aria-label="Differences">
        {error !== null ? (
          <p role="alert">{error}</p>
        ) : texts === null ? (
          <p>Loading…</p>
        ) : diff === null ? (
          <>
            <h3>This version</h3>
            <pre>{texts.main}</pre>
            <h3>The other version</h3>
            <pre>{texts.other}</pre>
          </>
        ) : diff.every((l) => l.kind === 'same') ? (
          <p>The two versions have the same text.</p>
        ) : (
          <pre>
            {diff.map((l, i) => (
              <div key={i} className={`kb-diff-${l.kind}`}>
                {(l.kind === 'this' ? '−' : l.kind === 'other' ? '+' : ' ') + ' ' + (l.text === '' ? ' ' : l.text)}
              </div>
            ))}
          </pre>
        )}
      </div>
      <div className="modal-actions">
        <button type="button" disabled={!ready} onClick={keepThis}>
          Keep this version
        </button>
        <button type="button" disabled={!ready} onClick={keepOther}>
          Keep the other version
        </button>
        <button type="button" disabled={!ready} title="The other version becomes an entry of its own" onClick={keepBoth}>
          Keep both
        </button>
        <button type="button" disabled={busy} onClick={props.onClose}>
          Decide later
        </button>
      </div>
    </Modal>
  );
}

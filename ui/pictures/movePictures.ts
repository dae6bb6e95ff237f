// Pictures that move with a note after its first save or a Save As. The file gets
// the new references at once; the open editor gets the same replacements carried
// through every edit made since the save, and a reference edited meanwhile stays
// as it is and counts as failed.
import { saveDocument } from '../documents/documents';
import { isExtPath } from '../documents/external';
import { isMarkdownPath } from '../documents/kinds';
import { flushPendingEditorChanges } from '../editor/changeDelivery';
import { errorText } from '../shell/invoke';
import {
  applyReplacements,
  copyImagesForMove,
  extractEmbeddedImages,
  imageRefs,
  takePendingWebPictures,
  type ReplaceResult,
} from './embedded';
import { heldRange, holdRanges, releaseRanges } from './heldRanges';
import { editorViewOfTab } from './host';

interface TabLike {
  id: string;
  name: string;
  content: string;
  path: string | null;
}

interface DocLike {
  path: string | null;
  name: string;
  content: string;
}

/** Offsets of `before` in `after`, through the one changed stretch between them; null inside it. */
function textMapper(before: string, after: string): (pos: number, end: boolean) => number | null {
  if (before === after) return (pos) => pos;
  let start = 0;
  const max = Math.min(before.length, after.length);
  while (start < max && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let tail = 0;
  while (
    tail < max - start &&
    before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)
  ) {
    tail++;
  }
  const shift = after.length - before.length;
  return (pos, end) => {
    if (end ? pos <= start : pos < start) return pos;
    if (end ? pos > before.length - tail : pos >= before.length - tail) return pos + shift;
    return null;
  };
}

/** Moves a note's pictures after a save; answers the document and the note for the status line. */
export async function movePicturesAfterSave<D>(
  tab: unknown,
  oldPath: string | null,
  saved: D,
): Promise<{ doc: D; note: string }> {
  const t = tab as TabLike;
  const doc = saved as unknown as DocLike;
  const newPath = doc.path;
  if (!newPath || !isMarkdownPath(newPath) || isExtPath(newPath) || (oldPath && isExtPath(oldPath))) {
    return { doc: saved, note: '' };
  }
  const verb = oldPath ? 'copied' : 'saved';
  const text = doc.content;

  // Hold every picture reference in the open editor now, so that the replacements
  // follow whatever is typed while the pictures are written.
  const view = editorViewOfTab(t.id);
  const refs = imageRefs(text);
  const held = new Map<number, number>();
  if (view && refs.length > 0) {
    const map = textMapper(text, view.state.doc.toString());
    const ranges: { from: number; to: number; ref: number }[] = [];
    for (const r of refs) {
      const from = map(r.from, false);
      const to = map(r.to, true);
      if (from !== null && to !== null) ranges.push({ from, to, ref: r.from });
    }
    const ids = holdRanges(view, ranges);
    ranges.forEach((r, i) => held.set(r.ref, ids[i]));
  }

  try {
    let result: ReplaceResult;
    try {
      result =
        verb === 'copied'
          ? await copyImagesForMove(text, oldPath!, newPath)
          : await extractEmbeddedImages(text, newPath, takePendingWebPictures(t.id));
    } catch (e) {
      return { doc: saved, note: `. Images not ${verb}: ${errorText(e)}` };
    }
    const { replacements, done } = result;
    let failed = result.failed;
    if (replacements.length === 0) {
      return { doc: saved, note: failed > 0 ? `. ${failed} image(s) could not be ${verb}` : '' };
    }
    const next = applyReplacements(text, replacements);
    let again: D;
    try {
      again = (await saveDocument({ ...doc, content: next } as never)) as D;
    } catch (e) {
      return { doc: saved, note: `. Images not ${verb}: ${errorText(e)}` };
    }
    if (view && view.dom.isConnected) {
      const changes: { from: number; to: number; insert: string }[] = [];
      const stale = new Set<string>();
      for (const r of replacements) {
        const id = held.get(r.from);
        const at = id === undefined ? null : heldRange(view, id);
        const original = text.slice(r.from, r.to);
        if (!at || view.state.sliceDoc(at.from, at.to) !== original) {
          stale.add(original);
          continue;
        }
        changes.push({ from: at.from, to: at.to, insert: r.insert });
      }
      failed += stale.size;
      if (changes.length > 0) {
        view.dispatch({ changes, userEvent: 'input.pictures' });
        flushPendingEditorChanges();
      }
    }
    return {
      doc: again,
      note: `. ${done} image(s) ${verb} to ./assets${failed > 0 ? `, ${failed} could not be ${verb}` : ''}`,
    };
  } finally {
    if (view) releaseRanges(view, [...held.values()]);
  }
}

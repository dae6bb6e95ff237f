// Long data URIs (pictures embedded in the note) show as a short chip, so a picture
// of several megabytes never reaches the layout as text.
import { type Range } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate, WidgetType } from '@codemirror/view';

export const MIN_CHIP_LENGTH = 200;
export const CHIP_TOOLTIP =
  'Embedded in the note. To keep it as a file instead: in Live mode, click the image → Move to ./assets';

const DATA_URI = /data:([a-z]+\/[a-z0-9.+-]+)?(?:;[a-z0-9=-]+)*;base64,([a-z0-9+/=]{100,})/gi;

export function formatByteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

export function dataUriLabel(mime: string | undefined, base64: string): string {
  let kind = 'data';
  if (mime && mime.toLowerCase().startsWith('image/')) {
    kind = mime.slice(6).replace(/\+xml$/i, '').toUpperCase();
  }
  let pad = 0;
  if (base64.endsWith('=')) pad = base64.endsWith('==') ? 2 : 1;
  const bytes = Math.floor((base64.length * 3) / 4) - pad;
  return `${kind} · ${formatByteSize(bytes)}`;
}

export interface DataUriMatch {
  from: number;
  to: number;
  label: string;
}

/** The data URIs of one line worth a chip, as offsets into the line. */
export function findDataUris(text: string): DataUriMatch[] {
  if (text.length < MIN_CHIP_LENGTH) return [];
  const out: DataUriMatch[] = [];
  DATA_URI.lastIndex = 0;
  for (let m = DATA_URI.exec(text); m; m = DATA_URI.exec(text)) {
    if (m[0].length >= MIN_CHIP_LENGTH) out.push({ from: m.index, to: m.index + m[0].length, label: dataUriLabel(m[1], m[2]) });
  }
  return out;
}

class ChipWidget extends WidgetType {
  constructor(readonly label: string) {
    super();
  }
  eq(other: ChipWidget) {
    return other.label === this.label;
  }
  toDOM() {
    const span = document.createElement('span');
    span.className = 'cm-data-uri';
    span.textContent = this.label;
    span.title = CHIP_TOOLTIP;
    return span;
  }
}

function chips(view: EditorView): DecorationSet {
  const { doc } = view.state;
  const out: Range<Decoration>[] = [];
  let lastLine = 0;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = doc.lineAt(pos);
      if (line.number > lastLine && line.length >= MIN_CHIP_LENGTH) {
        for (const m of findDataUris(line.text)) {
          out.push(Decoration.replace({ widget: new ChipWidget(m.label) }).range(line.from + m.from, line.from + m.to));
        }
      }
      lastLine = line.number;
      pos = line.to + 1;
    }
  }
  return Decoration.set(out, true);
}

const chipPlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = chips(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.viewportChanged) this.decorations = chips(u.view);
    }
  },
  { decorations: (v) => v.decorations },
);

/** The chips in every mode and kind; the caret jumps over a chip and deletes it whole. */
export const dataUriChips = [
  chipPlugin,
  EditorView.atomicRanges.of((view) => view.plugin(chipPlugin)?.decorations ?? Decoration.none),
];

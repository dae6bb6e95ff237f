// Small elements that stand in for Markdown in Live and Reading mode: list bullets
// and numbers, task boxes, and the head of a closed code block.
import { EditorView, WidgetType } from '@codemirror/view';

function moveCaretTo(view: EditorView, pos: number) {
  const at = Math.min(pos, view.state.doc.length);
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  view.focus();
}

// Widgets compare by what they show, not by where they stand: typing above a list
// moves every mark below it, and a position in the comparison would make the editor
// redraw all those lines on each keystroke. Where a widget acts on the document it
// asks the editor for its place at that moment.

// A list marker drawn in place of its source; a click puts the caret at the marker.
function listMarker(view: EditorView, className: string, text: string): HTMLElement {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  span.addEventListener('mousedown', (e) => {
    e.preventDefault();
    moveCaretTo(view, view.posAtDOM(span));
  });
  return span;
}

export class BulletWidget extends WidgetType {
  constructor(readonly pos: number) {
    super();
  }
  eq() {
    return true;
  }
  toDOM(view: EditorView) {
    return listMarker(view, 'cm-md-bullet', '•');
  }
  ignoreEvent() {
    return true;
  }
}

export class NumberWidget extends WidgetType {
  constructor(
    readonly label: string,
    readonly pos: number,
  ) {
    super();
  }
  eq(other: NumberWidget) {
    return other.label === this.label;
  }
  toDOM(view: EditorView) {
    return listMarker(view, 'cm-md-list-number', this.label);
  }
  ignoreEvent() {
    return true;
  }
}

export class TaskBoxWidget extends WidgetType {
  constructor(
    readonly checked: boolean,
    readonly from: number,
    readonly to: number,
  ) {
    super();
  }
  eq(other: TaskBoxWidget) {
    return other.checked === this.checked && other.to - other.from === this.to - this.from;
  }
  toDOM(view: EditorView) {
    const span = document.createElement('span');
    span.className = `cm-md-task ${this.checked ? 'cm-md-task-checked' : 'cm-md-task-open'}`;
    span.textContent = this.checked ? '☑' : '☐';
    span.title = 'Toggle';
    const length = this.to - this.from;
    span.addEventListener('mousedown', (e) => {
      e.preventDefault();
      e.stopPropagation();
      const from = view.posAtDOM(span);
      // Also in Reading mode: the box changes the note although the editor takes no typing.
      view.dispatch({ changes: { from, to: from + length, insert: this.checked ? '[ ]' : '[x]' } });
      view.focus();
    });
    return span;
  }
  ignoreEvent() {
    return true;
  }
}

const SVG_NS = 'http://www.w3.org/2000/svg';

function icon(paths: string[]): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('width', '13');
  svg.setAttribute('height', '13');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '1.6');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  svg.setAttribute('aria-hidden', 'true');
  for (const d of paths) {
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', d);
    svg.appendChild(path);
  }
  return svg;
}

const copyIcon = () => icon(['M5.5 5.5h7v8h-7z', 'M3.5 10.5v-8h7']);
const checkIcon = () => icon(['M3 8.5l3.2 3L13 4.5']);

export const COPIED_MS = 1500;

export class CodeHeadWidget extends WidgetType {
  constructor(
    readonly label: string,
    readonly code: string,
  ) {
    super();
  }
  eq(other: CodeHeadWidget) {
    return other.label === this.label && other.code === this.code;
  }
  toDOM() {
    const head = document.createElement('span');
    head.className = 'cm-md-codehead';
    const lang = document.createElement('span');
    lang.className = 'cm-md-codelang';
    lang.textContent = this.label || 'text';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'cm-md-codecopy';
    button.title = 'Copy code';
    button.setAttribute('aria-label', 'Copy code');
    const show = (copied: boolean) => {
      button.classList.toggle('is-copied', copied);
      button.replaceChildren(copied ? checkIcon() : copyIcon(), document.createTextNode(copied ? 'Copied' : 'Copy'));
    };
    show(false);
    let timer: ReturnType<typeof setTimeout> | undefined;
    // Keep the editor's focus and selection when the button is pressed.
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('click', () => {
      navigator.clipboard?.writeText(this.code)?.then(
        () => {
          show(true);
          clearTimeout(timer);
          timer = setTimeout(() => show(false), COPIED_MS);
        },
        () => {
          // A refused clipboard leaves the button as it was.
        },
      );
    });
    head.append(lang, button);
    return head;
  }
  ignoreEvent() {
    return true;
  }
}

// What the workspace keeps for the panels around the editor: the outline (its model,
// settings and folds), the find panel, the HTML preview's settings, word wrap and
// the formats lit in the toolbar. One instance per workspace.
import { EMPTY_ACTIVE_FORMATS, activeFormatsEqual, type ActiveFormats } from '../editor/activeFormats';
import type { EditorHandle } from '../editor/editorHandle';
import { OutlineModel, depthOf, widthOf, DEFAULT_WIDTH } from '../editor/outlineModel';
import { zoomOf } from '../editor/previewMessages';
import { readBoolPref, readNumberPref, readRawPref, PREF_PREFIX, writeBoolPref, writeNumberPref } from './prefs';

export interface PanelsState {
  outlineOpen: boolean;
  outlinePinned: boolean;
  outlineDepth: number;
  outlineWidth: number;
  /** The panel takes the focus when it mounts (opened by the key). */
  outlineFocus: boolean;
  /** Folded heading keys per document; kept while the page runs. */
  folded: ReadonlyMap<string, ReadonlySet<string>>;
  findOpen: boolean;
  findSignal: number;
  findSeed: string;
  htmlAutoUpdate: boolean;
  htmlZoom: number;
  htmlRefresh: number;
  wordWrap: boolean;
}

function storedDepth(): number {
  const raw = readRawPref(`${PREF_PREFIX}outline.depth`);
  return depthOf(raw === null || raw.trim() === '' ? NaN : Number(raw));
}

export function initialPanels(): PanelsState {
  const pinned = readBoolPref('outline.pinned', false);
  return {
    outlineOpen: pinned && readBoolPref('outline.open', false),
    outlinePinned: pinned,
    outlineDepth: storedDepth(),
    outlineWidth: widthOf(readNumberPref('outline.width', DEFAULT_WIDTH)),
    outlineFocus: false,
    folded: new Map(),
    findOpen: false,
    findSignal: 0,
    findSeed: '',
    htmlAutoUpdate: readBoolPref('htmlAutoUpdate', true),
    htmlZoom: zoomOf(readNumberPref('htmlZoom', 1)),
    htmlRefresh: 0,
    wordWrap: readBoolPref('wordWrap', true),
  };
}

export class Panels {
  readonly outline = new OutlineModel();
  /** The open Knowledge Base entry's editor. */
  kbEditor: EditorHandle | null = null;
  /** Asks the HTML preview in front to jump to a heading. */
  previewJump: ((index: number) => void) | null = null;
  private state: PanelsState = initialPanels();
  private readonly listeners = new Set<() => void>();
  /**
   * The formats lit in the toolbar follow the caret, so they are kept apart from the
   * rest: a change of them redraws the toolbar alone, not every part that shows the panels.
   */
  private formats: ActiveFormats = EMPTY_ACTIVE_FORMATS;
  private readonly formatListeners = new Set<() => void>();

  get = (): PanelsState => this.state;
  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  update(patch: Partial<PanelsState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.listeners]) fn();
  }

  /** Opens or closes the outline; `focus` when opened by the key. */
  setOutlineOpen(open: boolean, focus = false): void {
    if (open && !this.state.outlineOpen) this.outline.releaseHold();
    this.update({ outlineOpen: open, outlineFocus: open && focus });
    writeBoolPref('outline.open', this.state.outlinePinned && open);
  }

  togglePin = (): void => {
    const pinned = !this.state.outlinePinned;
    this.update({ outlinePinned: pinned });
    writeBoolPref('outline.pinned', pinned);
    writeBoolPref('outline.open', pinned && this.state.outlineOpen);
  };

  setDepth = (depth: number): void => {
    this.update({ outlineDepth: depthOf(depth) });
    writeNumberPref('outline.depth', this.state.outlineDepth);
  };

  setWidth = (width: number): void => {
    this.update({ outlineWidth: widthOf(width) });
    writeNumberPref('outline.width', this.state.outlineWidth);
  };

  setFolded(doc: string, folded: Set<string>): void {
    const next = new Map(this.state.folded);
    next.set(doc, folded);
    this.update({ folded: next });
  }

  activeFormats = (): ActiveFormats => this.formats;
  subscribeActiveFormats = (fn: () => void): (() => void) => {
    this.formatListeners.add(fn);
    return () => this.formatListeners.delete(fn);
  };

  setActiveFormats = (formats: ActiveFormats): void => {
    if (activeFormatsEqual(formats, this.formats)) return;
    this.formats = formats;
    for (const fn of [...this.formatListeners]) fn();
  };

  toggleWrap = (): void => {
    this.update({ wordWrap: !this.state.wordWrap });
    writeBoolPref('wordWrap', this.state.wordWrap);
  };

  setHtmlZoom(zoom: number): void {
    this.update({ htmlZoom: zoomOf(zoom) });
    writeNumberPref('htmlZoom', this.state.htmlZoom);
  }

  toggleHtmlAuto = (): void => {
    this.update({ htmlAutoUpdate: !this.state.htmlAutoUpdate });
    writeBoolPref('htmlAutoUpdate', this.state.htmlAutoUpdate);
  };
}

// The two global capture shortcuts: a new note from the clipboard, and the clipboard
// added to the tab in front. They follow the capture record; what could not be
// registered is kept for the settings dialog and said in the status line.
import { isRegistered, register, unregister } from '../shell/globalShortcut';
import { errorText } from '../shell/invoke';
import { pictureOfBytes } from '../pictures/pictureData';
import type { CaptureSettings } from './captureSettings';
import { captureText, deliverPictureCapture, queuePictureCapture } from './capture';
import { readClipboardHtml, readClipboardPng, readClipboardText } from './clipboardReaders';

export type CaptureShortcutAction = 'new' | 'append';

export interface ShortcutRegistration {
  /** Actions whose accelerator another program holds. */
  failed: CaptureShortcutAction[];
  /** Per failed action, the text to show beside its field. */
  problems: Partial<Record<CaptureShortcutAction, string>>;
  unregister(): Promise<void>;
}

export const IN_USE_WARNING = 'Another app already uses this shortcut. Choose a different one.';

/**
 * Registers each action's accelerator (empty ones are skipped); a failure is noted
 * for that action and the others go on.
 */
export async function registerCaptureShortcuts(
  accelerators: Partial<Record<CaptureShortcutAction, string>>,
  callback: (action: CaptureShortcutAction) => void,
): Promise<ShortcutRegistration> {
  const failed: CaptureShortcutAction[] = [];
  const problems: Partial<Record<CaptureShortcutAction, string>> = {};
  const taken: string[] = [];
  for (const action of ['new', 'append'] as const) {
    const accelerator = accelerators[action] ?? '';
    if (!accelerator) continue;
    try {
      if (await isRegistered(accelerator)) await unregister(accelerator);
      await register(accelerator, (event) => {
        if (event.state !== 'Released') callback(action);
      });
      taken.push(accelerator);
    } catch (e) {
      failed.push(action);
      const text = errorText(e);
      // Only a key another program holds is "in use"; anything else (no X11 display, a
      // key this session cannot grab) is said in the facility's own words.
      problems[action] = /already in use|already registered/i.test(text) || !text ? IN_USE_WARNING : text;
    }
  }
  return {
    failed,
    problems,
    unregister: async () => {
      for (const a of taken) await unregister(a).catch(() => {});
    },
  };
}

/** The status line's report of a registration; empty when all went well. */
export function registrationReport(r: Pick<ShortcutRegistration, 'failed' | 'problems'>): string {
  const inUse = r.failed.filter((a) => r.problems[a] === IN_USE_WARNING);
  if (inUse.length > 0) return `Capture hotkey already in use: ${inUse.join(', ')}`;
  const other = r.failed.map((a) => r.problems[a]).find((t) => t);
  return other ?? '';
}

/** A press: the clipboard's text (or web content), else its picture. */
export async function captureClipboard(action: CaptureShortcutAction): Promise<void> {
  const [text, html] = await Promise.all([readClipboardText(), readClipboardHtml()]);
  if (text.trim() === '' && html.trim() === '') {
    const png = await readClipboardPng();
    if (png) {
      const picture = pictureOfBytes(png, 'png');
      await queuePictureCapture(() =>
        deliverPictureCapture({ action, text: '', images: [], caption: '', source: '', key: '' }, [picture], 0),
      );
      return;
    }
  }
  await captureText(text, html, action);
}

// --- the shortcuts' state, for the settings dialog ------------------------------------------

export interface ShortcutState {
  failed: readonly CaptureShortcutAction[];
  problems: Partial<Record<CaptureShortcutAction, string>>;
}

let state: ShortcutState = { failed: [], problems: {} };
const watchers = new Set<() => void>();

export function shortcutState(): ShortcutState {
  return state;
}

export function onShortcutState(fn: () => void): () => void {
  watchers.add(fn);
  return () => watchers.delete(fn);
}

function setShortcutState(next: ShortcutState): void {
  state = next;
  for (const w of [...watchers]) w();
}

// Registrations of every instance run one at a time: a frame that is stopped and
// started again never has its new grabs removed by the old one's late release.
let queue: Promise<unknown> = Promise.resolve();

function enqueue(work: () => Promise<void>): Promise<void> {
  const next = queue.then(work, work);
  queue = next.catch(() => {});
  return next;
}

/**
 * Keeps the shortcuts registered as the record says: registered again whenever
 * `enabled` or an accelerator changes (the old ones removed first), removed by stop().
 */
export class CaptureShortcuts {
  private key: string | null = null;
  private registration: ShortcutRegistration | null = null;
  private stopped = false;

  constructor(
    private readonly report: (text: string) => void,
    private readonly onPress: (action: CaptureShortcutAction) => void = (a) => void captureClipboard(a),
  ) {}

  follow(s: Pick<CaptureSettings, 'enabled' | 'hotkeyNew' | 'hotkeyAppend'>): Promise<void> {
    const key = s.enabled ? `${s.hotkeyNew}\n${s.hotkeyAppend}` : '';
    if (key === this.key || this.stopped) return enqueue(async () => {});
    this.key = key;
    return enqueue(async () => {
      await this.registration?.unregister();
      this.registration = null;
      if (this.stopped || !s.enabled) {
        setShortcutState({ failed: [], problems: {} });
        return;
      }
      const r = await registerCaptureShortcuts({ new: s.hotkeyNew, append: s.hotkeyAppend }, this.onPress);
      this.registration = r;
      setShortcutState({ failed: r.failed, problems: r.problems });
      const text = registrationReport(r);
      if (text) this.report(text);
    });
  }

  stop(): Promise<void> {
    this.stopped = true;
    return enqueue(async () => {
      await this.registration?.unregister();
      this.registration = null;
      setShortcutState({ failed: [], problems: {} });
    });
  }
}

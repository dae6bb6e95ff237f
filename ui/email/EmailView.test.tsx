// The e-mail view while a long body is being cleaned: a second open or closing the tab
// stops that cleaning at its next step, reports nothing, and the message that replaces
// it is shown whole.
import { act, cleanup, render } from '@testing-library/react';
import DOMPurify from 'dompurify';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterNextPaint } from '../shell/afterPaint';
import { EmailView } from './EmailView';
import { loadEmail, type LoadedEmail } from './load';
import type { EmailMessage } from './model';

vi.mock('./load', () => ({ loadEmail: vi.fn() }));
vi.mock('../shell/afterPaint', () => ({ afterNextPaint: vi.fn() }));

// Frames are drawn only when the test says so.
let frames: Array<() => void> = [];
async function drawFrames(n: number) {
  for (let i = 0; i < n; i++) {
    const due = frames;
    frames = [];
    await act(async () => {
      for (const run of due) run();
      await new Promise((r) => setTimeout(r, 0));
    });
  }
}

// Each file's answer comes when the test gives it.
const answers = new Map<string, (r: LoadedEmail) => void>();
function message(text: string, paragraphs: number): EmailMessage {
  return {
    format: 'eml', subject: text, from: [], to: [], cc: [], bcc: [], replyTo: [], date: null, dateRaw: null,
    messageId: null, headers: [], html: `<p>${text}</p>`.repeat(paragraphs), text: null, attachments: [],
  };
}
async function answer(path: string, m: EmailMessage) {
  await act(async () => {
    answers.get(path)!({ message: m, sha256: '0'.repeat(64) });
    await new Promise((r) => setTimeout(r, 0));
  });
}

// Which message each step of the cleaning was working on.
let cleaned: string[] = [];

beforeEach(() => {
  frames = [];
  cleaned = [];
  answers.clear();
  vi.mocked(afterNextPaint).mockImplementation((run) => void frames.push(run));
  vi.mocked(loadEmail).mockImplementation((path) => new Promise((resolve) => answers.set(path, resolve)));
  const sanitize = DOMPurify.sanitize.bind(DOMPurify);
  vi.spyOn(DOMPurify, 'sanitize').mockImplementation(((node: Node, config: object) => {
    cleaned.push(node.textContent?.slice(0, 5) ?? '');
    // Every step runs past its slice, so the cleaning waits for a frame after each.
    const start = performance.now();
    while (performance.now() - start < 25);
    return sanitize(node, config);
  }) as typeof DOMPurify.sanitize);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const bodyFrame = (root: HTMLElement) => root.querySelector<HTMLIFrameElement>('iframe.email-body');

describe('a long body being cleaned', () => {
  it.each([
    ['another file is opened', true],
    ['the tab is closed', false],
  ])('stops at its next step when %s', async (_name, second) => {
    const onStatus = vi.fn();
    const view = render(<EmailView path="/m/first.eml" onStatus={onStatus} onOpenPath={() => {}} />);
    await answer('/m/first.eml', message('alpha', 400));
    await drawFrames(2);
    const stepsBefore = cleaned.filter((t) => t.startsWith('alpha')).length;
    expect(stepsBefore).toBeGreaterThan(0);
    expect(bodyFrame(view.container)).toBeNull();

    if (second) view.rerender(<EmailView path="/m/second.eml" onStatus={onStatus} onOpenPath={() => {}} />);
    else view.unmount();
    await drawFrames(30);
    expect(cleaned.filter((t) => t.startsWith('alpha')).length).toBe(stepsBefore);
    expect(frames).toEqual([]);

    if (second) {
      await answer('/m/second.eml', message('bravo', 60));
      for (let i = 0; i < 30 && !bodyFrame(view.container); i++) await drawFrames(1);
      const srcdoc = bodyFrame(view.container)!.getAttribute('srcdoc')!;
      expect(srcdoc).toContain('<p>bravo</p>');
      expect(srcdoc).not.toContain('alpha');
    }
    expect(onStatus).not.toHaveBeenCalled();
  });
});

// The e-mail view once the worker has answered: the header comes first, then the
// attachments and the body built from the message's own pictures, and a view that
// moves on gives those pictures up.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LoadedEmail } from './load';
import type { EmailAttachment, EmailMessage } from './model';

const loads = new Map<string, LoadedEmail>();
vi.mock('./load', () => ({
  loadEmail: async (path: string) => {
    const r = loads.get(path);
    if (!r) throw new Error(`Could not read the file (404)`);
    return r;
  },
}));

const { EmailView } = await import('./EmailView');

const made: string[] = [];
const revoked: string[] = [];
beforeEach(() => {
  made.length = 0;
  revoked.length = 0;
  loads.clear();
  URL.createObjectURL = () => {
    const url = `blob:penrik://localhost/${made.length + 1}`;
    made.push(url);
    return url;
  };
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
});
afterEach(cleanup);

function message(over: Partial<EmailMessage>): EmailMessage {
  return {
    format: 'eml', subject: 'Report', from: [{ name: 'Jane Doe', address: 'jane@example.com' }], to: [], cc: [],
    bcc: [], replyTo: [], date: null, dateRaw: null, messageId: null, headers: [], html: null, text: null,
    attachments: [], ...over,
  };
}

const logo: EmailAttachment = {
  filename: 'logo.png', mimeType: 'image/png', size: 3, content: new Uint8Array([1, 2, 3]), contentId: 'logo', inline: true,
};
const pdf: EmailAttachment = {
  filename: 'report.pdf', mimeType: 'application/pdf', size: 4, content: new Uint8Array([1, 2, 3, 4]), contentId: null, inline: false,
};

/** Waits, letting frames pass, until `ready` holds (giving up after ten seconds or more). */
async function until(ready: () => boolean) {
  for (let i = 0; i < 2000 && !ready(); i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 5));
    });
  }
  expect(ready()).toBe(true);
}

const frame = () => document.querySelector<HTMLIFrameElement>('iframe.email-body');
const props = { onStatus: () => {}, onOpenPath: () => {} };

describe('EmailView', () => {
  it('shows the header, then the attachments and the body with its own pictures', async () => {
    const html = '<p>Numbers</p><img src="cid:logo"><img src="https://tracker.example/t.png">';
    loads.set('/m/a.eml', { message: message({ html, attachments: [logo, pdf] }), sha256: 'ab'.repeat(32) });
    render(<EmailView path="/m/a.eml" {...props} />);
    expect(screen.getByText('Opening email…')).toBeTruthy();

    await until(() => frame() !== null);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Report');
    expect([...document.querySelectorAll('.email-file-name')].map((e) => e.textContent)).toEqual(['report.pdf']);
    // One address for the one picture the body shows, used in the body; the web picture held back.
    expect(made).toEqual(['blob:penrik://localhost/1']);
    const doc = new DOMParser().parseFromString(frame()!.getAttribute('srcdoc') ?? '', 'text/html');
    expect([...doc.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual(['blob:penrik://localhost/1']);
    expect(doc.querySelector('.penrik-blocked')?.textContent).toBe('Image');
    expect(frame()!.getAttribute('sandbox')).toBe('allow-same-origin');
    expect(screen.getByText('Show 1 web image')).toBeTruthy();
  });

  it('gives the pictures up when it moves to another message, and draws that one in turn', async () => {
    loads.set('/m/a.eml', { message: message({ html: '<img src="cid:logo">', attachments: [logo] }), sha256: '0'.repeat(64) });
    loads.set('/m/b.eml', { message: message({ subject: 'Second', text: 'plain', attachments: [pdf] }), sha256: '1'.repeat(64) });
    const view = render(<EmailView path="/m/a.eml" {...props} />);
    await until(() => frame() !== null);
    expect(made).toHaveLength(1);

    view.rerender(<EmailView path="/m/b.eml" {...props} />);
    await until(() => frame()?.getAttribute('srcdoc')?.includes('penrik-plain') === true);
    expect(revoked).toEqual(made);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Second');
    expect([...document.querySelectorAll('.email-file-name')].map((e) => e.textContent)).toEqual(['report.pdf']);
  });

  it('shows the failure of a read instead of the message', async () => {
    render(<EmailView path="/m/missing.eml" {...props} />);
    await until(() => document.querySelector('.email-error') !== null);
    expect(screen.getByText('Could not read the file (404)')).toBeTruthy();
    expect(made).toEqual([]);
  });
});

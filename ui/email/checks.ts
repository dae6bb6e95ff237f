// Judging what a message claims: where its links go, and what the receiving server
// recorded about its sender.
import type { CheckResult, EmailHeader, SenderChecks } from './model';

export interface LinkCheck {
  url: string;
  host: string | null;
  openable: boolean;
  mismatch: boolean;
}

const CLAIMED_DOMAIN = /^(?:https?:\/\/)?((?:[A-Za-z0-9-]+\.)+[A-Za-z]{2,})(?=[/:?#\s]|$)/i;

function claimedDomain(text: string): string | null {
  const t = text.trim();
  // The first domain written in the text, wherever it starts.
  for (let i = 0; i < t.length; i++) {
    if (i > 0 && /[A-Za-z0-9-]/.test(t[i - 1]!)) continue;
    if (i > 0 && t[i - 1] === '.') continue;
    const m = CLAIMED_DOMAIN.exec(t.slice(i));
    if (m) return m[1]!.toLowerCase();
  }
  return null;
}

const noWww = (h: string) => h.replace(/^www\./, '');

export function checkLink(href: string, text: string): LinkCheck {
  let parsed: URL | null = null;
  try {
    parsed = new URL(href);
  } catch {
    parsed = null;
  }
  if (!parsed) return { url: href, host: null, openable: false, mismatch: false };
  const scheme = parsed.protocol.toLowerCase();
  const openable = scheme === 'http:' || scheme === 'https:' || scheme === 'mailto:';
  const host = scheme === 'http:' || scheme === 'https:' ? parsed.hostname.toLowerCase() : null;
  const claimed = claimedDomain(text);
  let mismatch = false;
  if (host && claimed) {
    const h = noWww(host);
    const c = noWww(claimed);
    mismatch = h !== c && !h.endsWith(`.${c}`);
  }
  return { url: parsed.href, host, openable, mismatch };
}

function result(value: string, method: string): CheckResult {
  const m = new RegExp(`(?:^|[;\\s])${method}\\s*=\\s*([A-Za-z]+)`, 'i').exec(value);
  if (!m) return 'none';
  return m[1]!.toLowerCase() === 'pass' ? 'pass' : 'fail';
}

/** The receiving server's record, or null when the message carries none. */
export function senderChecks(headers: EmailHeader[]): SenderChecks | null {
  const h = headers.find((x) => x.name.toLowerCase() === 'authentication-results');
  if (!h) return null;
  const by = /^[\s;]*([^;\s]+)/.exec(h.value);
  return {
    spf: result(h.value, 'spf'),
    dkim: result(h.value, 'dkim'),
    dmarc: result(h.value, 'dmarc'),
    by: by ? by[1]! : null,
  };
}

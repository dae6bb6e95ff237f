// The read-only view of an e-mail file: who sent it to whom and when, what the
// receiving server recorded about the sender, the attachments, and the body in a
// frame where nothing runs and nothing loads from the web until the reader allows it.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { defaultExportPath, openExternal } from '../documents/documents';
import { baseName, folderOf, samePath } from '../documents/paths';
import { openMediaViewer, type MediaItem } from '../pictures/viewer';
import { saveImage } from '../pictures/saveImage';
import { bytesToBase64 } from '../shell/base64';
import { writeText as copyText } from '../shell/clipboard';
import { save as saveDialog } from '../shell/dialog';
import { errorText, invoke } from '../shell/invoke';
import { confirmAsk } from '../workspace/prompt';
import { checkLink, senderChecks } from './checks';
import { emailToMarkdown, utcOffsetText } from './emailNote';
import { fillInSteps } from './fillInSteps';
import { loadEmail, type LoadedEmail } from './load';
import {
  addressText,
  attachmentBytes,
  isDangerous,
  isViewablePicture,
  type EmailAddress,
  type EmailAttachment,
  type EmailMessage,
} from './model';
import { bodyPictures, LINK_MARK, loadPurifier, sanitizeEmailHtml, type BodyPictures, type RenderedBody } from './render';
import { attachmentKind, badgeText, formatSize, initials } from './viewText';
import './email.css';

export interface EmailViewProps {
  path: string;
  onStatus: (text: string) => void;
  onOpenPath: (path: string) => void | Promise<void>;
}

type Loaded = { state: 'loading' } | { state: 'error'; message: string } | ({ state: 'ok' } & LoadedEmail);

const CHECK_TITLES = {
  SPF: {
    pass: "SPF passed: the server that sent it is allowed to send for the sender's domain",
    fail: "SPF failed: the server that sent it is not on the sender's list. A forwarding service can cause this, so it is worth a second look",
    none: 'No SPF result was recorded',
  },
  DKIM: {
    pass: "DKIM passed: signed by the sender's domain and not changed on the way",
    fail: 'DKIM failed: the signature does not match. It may have been changed, or not sent by that domain',
    none: 'No DKIM result was recorded',
  },
  DMARC: {
    pass: "DMARC passed: the sender's domain vouches for this message",
    fail: "DMARC failed: the sender's domain does not vouch for this message. Be careful",
    none: 'No DMARC result was recorded',
  },
} as const;

const DANGER_DETAIL =
  'Files like this are a common way viruses spread. Save it only if you were expecting it from this sender. Penrik will not open it, and Windows/macOS will still warn before it runs.';

const CHIP_LIMITS = { To: 3, Cc: 2, Bcc: 2, 'Reply-To': 2 } as const;

function relativeDay(iso: string): string {
  const days = Math.round((new Date(iso).getTime() - Date.now()) / 86_400_000);
  if (days === 0) return 'today';
  return new Intl.RelativeTimeFormat(undefined, { numeric: 'auto' }).format(days, 'day');
}

function pictureUrl(a: EmailAttachment): string {
  const type = a.mimeType.toLowerCase().startsWith('image/') ? a.mimeType : 'image/png';
  return `data:${type};base64,${bytesToBase64(attachmentBytes(a))}`;
}

/** The extension a picture is saved with: its name's, else its type's, else png. */
function pictureExt(a: EmailAttachment): string {
  const fromName = /\.([A-Za-z0-9]+)$/.exec(a.filename)?.[1];
  const fromType = /^image\/([A-Za-z0-9.+-]+)/i.exec(a.mimeType)?.[1];
  const ext = (fromName ?? fromType ?? 'png').toLowerCase();
  return ext === 'jpeg' ? 'jpg' : ext;
}

export function EmailView(props: EmailViewProps) {
  const { path, onStatus, onOpenPath } = props;
  const [loaded, setLoaded] = useState<Loaded>({ state: 'loading' });
  const [remoteImages, setRemoteImages] = useState(false);
  const [allHeaders, setAllHeaders] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [body, setBody] = useState<RenderedBody | null>(null);
  // The message's own pictures as object addresses, made once per message and given up
  // with it (showing web pictures builds the body again from the same addresses).
  const [shown, setShown] = useState<{ message: EmailMessage; pictures: BodyPictures } | null>(null);

  useEffect(() => {
    let live = true;
    setLoaded({ state: 'loading' });
    setRemoteImages(false);
    setExpanded(false);
    setBody(null);
    // A view that moves on (another file, or closed) ends the read it no longer needs.
    const abort = new AbortController();
    // The cleaner's code loads while the worker reads, not after its answer.
    loadPurifier().catch(() => {});
    loadEmail(path, abort.signal).then(
      (r) => live && setLoaded({ state: 'ok', ...r }),
      (e) => live && setLoaded({ state: 'error', message: errorText(e) || 'Could not read this email' }),
    );
    return () => {
      live = false;
      abort.abort();
    };
  }, [path]);

  const message = loaded.state === 'ok' ? loaded.message : null;
  useEffect(() => {
    if (!message) return;
    const pictures = bodyPictures(message);
    setShown({ message, pictures });
    return () => {
      setShown(null);
      pictures.revoke();
    };
  }, [message]);

  useEffect(() => {
    if (!shown) return;
    let live = true;
    // A view that moves on (another file, or closed) stops the cleaning at its next step.
    const abort = new AbortController();
    sanitizeEmailHtml(shown.message, { remoteImages, pictures: shown.pictures }, abort.signal).then(
      (r) => live && setBody(r),
      (e: unknown) => live && onStatus(errorText(e) || 'Could not show this email'),
    );
    return () => {
      live = false;
      abort.abort();
    };
  }, [shown, remoteImages, onStatus]);

  const auth = useMemo(() => (message ? senderChecks(message.headers) : null), [message]);

  const onLink = useCallback(
    async (href: string, text: string) => {
      if (href === '' || href.startsWith('#')) return;
      const check = checkLink(href, text);
      if (!check.openable) {
        onStatus('This link cannot be opened from an email (only web and mail links can)');
        return;
      }
      const ok = check.mismatch
        ? await confirmAsk({
            title: 'This link does not go where it says',
            detail: `The text says “${text}”, but the link goes to ${check.host}:\n${check.url}`,
            confirmLabel: 'Open in browser',
            danger: true,
          })
        : await confirmAsk({ title: 'Open this link in your browser?', detail: check.url, confirmLabel: 'Open in browser' });
      if (!ok) return;
      try {
        await openExternal(check.url);
      } catch (e) {
        onStatus(errorText(e) || 'Could not open the link');
      }
    },
    [onStatus],
  );

  const saveAttachment = useCallback(
    async (a: EmailAttachment) => {
      if (a.size === 0) {
        onStatus(`${a.filename} could not be read from this email`);
        return;
      }
      if (isDangerous(a.filename)) {
        const ok = await confirmAsk({
          title: `${a.filename} can run programs on this computer`,
          detail: DANGER_DETAIL,
          confirmLabel: 'Save anyway',
          danger: true,
        });
        if (!ok) return;
      }
      try {
        const target = await saveDialog({ defaultPath: defaultExportPath(path, a.filename) });
        if (!target) return;
        await invoke('save_downloaded_file', { path: target, dataBase64: bytesToBase64(attachmentBytes(a)) });
        onStatus(`Saved ${baseName(target)}`);
      } catch (e) {
        onStatus(errorText(e) || `Could not save ${a.filename}`);
      }
    },
    [path, onStatus],
  );

  const convert = useCallback(async () => {
    if (loaded.state !== 'ok') return;
    try {
      const stem = baseName(path).replace(/\.[^.]*$/, '');
      const notePath = await saveDialog({
        defaultPath: defaultExportPath(path, `${stem}.md`),
        filters: [{ name: 'Markdown', extensions: ['md'] }],
      });
      if (!notePath) return;
      const norm = (p: string) => folderOf(p.replace(/\\/g, '/')) ?? '';
      const sameFolder = samePath(norm(notePath), norm(path));
      const assets = `${folderOf(notePath) ?? '.'}/assets`;
      const markdown = await emailToMarkdown(loaded.message, {
        sha256: loaded.sha256,
        auth,
        original: sameFolder ? { link: baseName(path) } : { path },
        saveImage: async (a) => {
          const name = a.filename.replace(/\.[^.]*$/, '') || 'email-image';
          const bytes = attachmentBytes(a);
          const file = await saveImage(
            assets,
            { base64: bytesToBase64(bytes), ext: pictureExt(a), bytes: bytes.byteLength },
            name,
          );
          return `assets/${file}`;
        },
      });
      await invoke('write_text_file', { path: notePath, content: markdown });
      await onOpenPath(notePath);
      onStatus(`Saved ${baseName(notePath)}. The email file is unchanged`);
    } catch (e) {
      onStatus(errorText(e) || 'Could not write the note');
    }
  }, [loaded, path, auth, onOpenPath, onStatus]);

  if (loaded.state === 'loading') return <div className="email-view email-loading">Opening email…</div>;
  if (loaded.state === 'error') {
    return (
      <div className="email-view email-error" role="alert">
        <h2>Could not open this email</h2>
        <p className="email-error-message">{loaded.message}</p>
        <p className="email-error-path">{path}</p>
      </div>
    );
  }

  const m = loaded.message;
  const listed = m.attachments.filter((a) => !a.inline);
  const pictures = listed.filter((a) => isViewablePicture(a) && a.size > 0);
  const showImagesButton = body !== null && body.remoteImages > 0 && !remoteImages;

  const viewPicture = (a: EmailAttachment) => {
    const items: MediaItem[] = pictures.map((p) => ({
      kind: 'image',
      title: p.filename,
      load: async () => pictureUrl(p),
      ocrSource: () => null,
    }));
    openMediaViewer(items, pictures.indexOf(a));
  };

  return (
    <div className="email-view">
      <div className="email-toolbar" role="toolbar" aria-label="Email">
        <span className="email-badge-readonly" title="Penrik never writes to this file">
          Read-only · {m.format === 'msg' ? 'Outlook .msg' : '.eml'}
        </span>
        {showImagesButton ? (
          <button
            type="button"
            className="email-show-images"
            title="Loading them tells the sender the email was opened"
            onClick={() => setRemoteImages(true)}
          >
            Show {body.remoteImages} web image{body.remoteImages === 1 ? '' : 's'}
          </button>
        ) : null}
        <button
          type="button"
          aria-pressed={allHeaders}
          className={allHeaders ? 'active' : undefined}
          title="Every header in the file, in order"
          onClick={() => setAllHeaders((v) => !v)}
        >
          All headers
        </button>
        <button
          type="button"
          className="email-convert"
          title="Write a Markdown note from this email. The email file stays as it is"
          onClick={() => void convert()}
        >
          Convert to note
        </button>
      </div>
      <div className="email-scroll">
        <header className="email-header">
          <h1 className="email-subject">{m.subject.trim() || '(no subject)'}</h1>
          <Sender from={m.from[0]} />
          <DateLine iso={m.date} raw={m.dateRaw} />
          <Recipients lists={{ To: m.to, Cc: m.cc, Bcc: m.bcc, 'Reply-To': m.replyTo }} expanded={expanded} onToggle={() => setExpanded((v) => !v)} />
        </header>
        <div className="email-facts">
          <span className="email-facts-title">Sender checks</span>
          {auth ? (
            <>
              {(['SPF', 'DKIM', 'DMARC'] as const).map((k) => {
                const r = auth[k.toLowerCase() as 'spf' | 'dkim' | 'dmarc'];
                return (
                  <span
                    key={k}
                    className={`email-pill email-pill-${r}`}
                    title={`${CHECK_TITLES[k][r]}. Recorded by the receiving server; Penrik does not re-check it.`}
                  >
                    {r === 'pass' ? '✓' : r === 'fail' ? '✗' : '–'} {k}
                  </span>
                );
              })}
              <FailedCount n={[auth.spf, auth.dkim, auth.dmarc].filter((r) => r === 'fail').length} />
            </>
          ) : (
            <span className="email-none" title="Only emails received through a mail server carry these results">
              None recorded
            </span>
          )}
          {m.messageId ? (
            <span className="email-message-id" title={`Message-ID ${m.messageId}`}>
              Message-ID {m.messageId}
            </span>
          ) : null}
          <span
            className="email-sha"
            title={`SHA-256 ${loaded.sha256}. The same value later proves this file is unchanged`}
            data-sha256={loaded.sha256}
          >
            SHA-256 {loaded.sha256.slice(0, 8)}…{loaded.sha256.slice(-8)}
          </span>
          <button
            type="button"
            className="email-copy-sha"
            title="Copy SHA-256"
            aria-label="Copy SHA-256"
            onClick={() =>
              copyText(loaded.sha256).then(
                () => onStatus('SHA-256 copied'),
                () => onStatus('Could not copy'),
              )
            }
          >
            Copy
          </button>
        </div>
        {allHeaders ? (
          <pre className="email-all-headers">
            {m.headers.length > 0
              ? m.headers.map((h) => `${h.name}: ${h.value}`).join('\n')
              : 'This Outlook message carries no internet headers (a draft, or a message sent from this mailbox).'}
          </pre>
        ) : null}
        {listed.length > 0 ? (
          <section className="email-attachments" aria-label={`Attachments (${listed.length})`}>
            <h2>
              Attachments{' '}
              <span className="email-count" title={`${listed.length} attachment${listed.length === 1 ? '' : 's'}`}>
                ({listed.length})
              </span>
            </h2>
            <ul>
              {listed.map((a, i) => {
                const danger = isDangerous(a.filename);
                const { kind, badgeClass } = attachmentKind(a);
                return (
                  <li
                    key={i}
                    className="email-attachment"
                    title={danger ? `${a.filename} can run programs on this computer` : `${a.filename} (${kind})`}
                  >
                    <span className={`email-file-badge email-file-${badgeClass}`}>{badgeText(a.filename)}</span>
                    {danger ? <span className="email-danger" aria-label="Dangerous">⚠</span> : null}
                    <span className="email-file-name">{a.filename}</span>
                    <span className="email-file-size">{formatSize(a.size)}</span>
                    {isViewablePicture(a) && a.size > 0 ? (
                      <button type="button" onClick={() => viewPicture(a)}>
                        View
                      </button>
                    ) : null}
                    <button
                      type="button"
                      className="email-save"
                      title={danger ? 'Save… (asks first)' : undefined}
                      onClick={() => void saveAttachment(a)}
                    >
                      Save…
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>
        ) : null}
        {body ? <BodyFrame body={body} onLink={onLink} /> : null}
        <p className="email-safety-note">
          Shown safely: scripts off, {remoteImages ? 'web images on for this email' : 'web images off'}, links ask
          before opening.
        </p>
      </div>
    </div>
  );
}

function FailedCount(props: { n: number }) {
  if (props.n === 0) return null;
  return (
    <span className="email-failed">
      {props.n} check{props.n > 1 ? 's' : ''} failed
    </span>
  );
}

function Sender(props: { from: EmailAddress | undefined }) {
  const a = props.from;
  const shown = a?.name || a?.address || 'Unknown sender';
  return (
    <div className="email-sender">
      <span className="email-initials" aria-hidden="true">
        {initials(a)}
      </span>
      <span className="email-sender-name">{shown}</span>
      {a?.name && a.address ? <span className="email-sender-address">{a.address}</span> : null}
    </div>
  );
}

function DateLine(props: { iso: string | null; raw: string | null }) {
  if (!props.iso) return <div className="email-date">{props.raw || 'No date'}</div>;
  const d = new Date(props.iso);
  const local = new Intl.DateTimeFormat(undefined, {
    weekday: 'short',
    day: 'numeric',
    month: 'short',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  }).format(d);
  return (
    <div className="email-date" title={props.raw ?? undefined}>
      <strong>{local}</strong>{' '}
      <span className="email-date-extra">{[utcOffsetText(props.iso), relativeDay(props.iso)].join(' · ')}</span>
    </div>
  );
}

function Recipients(props: {
  lists: Record<keyof typeof CHIP_LIMITS, EmailAddress[]>;
  expanded: boolean;
  onToggle: () => void;
}) {
  let held = 0;
  const rows = (Object.keys(CHIP_LIMITS) as Array<keyof typeof CHIP_LIMITS>).map((label) => {
    const list = props.lists[label];
    if (list.length === 0) return null;
    const shown = props.expanded ? list : list.slice(0, CHIP_LIMITS[label]);
    held += list.length - shown.length;
    return (
      <div key={label} className="email-recipients-row">
        <span className="email-recipients-label">{label}</span>
        {shown.map((a, i) => (
          <span key={i} className="email-chip" title={addressText(a)}>
            {a.name || a.address}
          </span>
        ))}
      </div>
    );
  });
  const anyHeld = (Object.keys(CHIP_LIMITS) as Array<keyof typeof CHIP_LIMITS>).some(
    (l) => props.lists[l].length > CHIP_LIMITS[l],
  );
  return (
    <div className="email-recipients">
      {rows}
      {anyHeld ? (
        <button type="button" className="email-more" onClick={props.onToggle}>
          {props.expanded ? 'Show less' : `+${held} more`}
        </button>
      ) : null}
    </div>
  );
}

/**
 * The body in a frame of its own: same origin so the page can measure it, but no
 * scripts, no forms, and links only through the page's question.
 */
function BodyFrame(props: { body: RenderedBody; onLink: (href: string, text: string) => void }) {
  const ref = useRef<HTMLIFrameElement>(null);
  const onLink = useRef(props.onLink);
  onLink.current = props.onLink;
  const [height, setHeight] = useState(120);
  const marked = props.body;
  // Every body and every return from a followed link gets a new frame: a frame that
  // has navigated keeps the old document's policy, which would hold back pictures
  // the reader has since allowed.
  const versions = useRef(0);
  const version = useMemo(() => {
    void marked;
    return ++versions.current;
  }, [marked]);
  const [returns, setReturns] = useState(0);

  useEffect(() => {
    const frame = ref.current;
    if (!frame) return;
    let observer: ResizeObserver | null = null;
    let live = true;
    let filled: Document | null = null;
    const onLoad = () => {
      let url = '';
      try {
        url = frame.contentWindow?.location.href ?? '';
      } catch {
        url = '';
      }
      if (url.startsWith(LINK_MARK)) {
        // A link was followed: put the message back and ask about the link.
        const link = marked.links[Number(url.slice(LINK_MARK.length))];
        setReturns((n) => n + 1);
        if (link) onLink.current(link.href, link.text);
        return;
      }
      const doc = frame.contentDocument;
      if (!doc || doc.URL !== 'about:srcdoc' || !doc.body || filled === doc) return;
      filled = doc;
      const fit = () => setHeight(Math.max(120, doc.documentElement.scrollHeight, doc.body?.scrollHeight ?? 0));
      fit();
      observer?.disconnect();
      if (typeof ResizeObserver !== 'undefined') {
        observer = new ResizeObserver(fit);
        observer.observe(doc.body);
      }
      // The rest of a long body follows a part per frame; the frame is ready once all of it is in.
      void fillInSteps(doc, marked.rest, () => live && filled === doc).then((done) => {
        if (!done) return;
        fit();
        frame.dataset.ready = 'true';
      });
    };
    frame.addEventListener('load', onLoad);
    onLoad();
    return () => {
      live = false;
      frame.removeEventListener('load', onLoad);
      observer?.disconnect();
    };
  }, [marked, returns]);

  return (
    <iframe
      key={`${version}-${returns}`}
      ref={ref}
      className="email-body"
      title="Email body"
      sandbox="allow-same-origin"
      referrerPolicy="no-referrer"
      srcDoc={marked.html}
      style={{ height }}
    />
  );
}

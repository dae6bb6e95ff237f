// The page's one modal for a line of text, a yes/no answer or a choice from a list.
// Components ask through promptText, confirmAsk and chooseItems; the frame mounts
// one PromptHost that shows the newest request.
import { useEffect, useLayoutEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';

export interface PromptChoice {
  id: string;
  label: string;
  note?: string;
  checked: boolean;
}

export interface PromptRequest {
  kind: 'prompt' | 'confirm' | 'choose';
  title: string;
  detail?: string;
  value?: string;
  password?: boolean;
  confirmLabel?: string;
  danger?: boolean;
  items?: PromptChoice[];
  /** Filled in by the asking function: the host's raw answer, null when cancelled. */
  answer: (raw: string | string[] | true | null) => void;
}

type Ask<T> = Omit<PromptRequest, 'kind' | 'answer' | 'items' | 'value' | 'password' | 'danger'> & T;
export type PromptTextRequest = Ask<{ value?: string; password?: boolean }>;
export type ConfirmRequest = Ask<{ danger?: boolean }>;
export type ChooseRequest = Ask<{ items: PromptChoice[] }>;

// Hosts in mount order; the last one receives.
const hosts: Array<(req: PromptRequest) => void> = [];

function deliver(req: PromptRequest, missing: string): boolean {
  const host = hosts[hosts.length - 1];
  if (!host) {
    console.warn(missing);
    return false;
  }
  host(req);
  return true;
}

/** Asks for a line of text; answers it as typed, or null when cancelled. */
export function promptText(request: PromptTextRequest): Promise<string | null> {
  return new Promise((resolve) => {
    const req: PromptRequest = {
      ...request,
      kind: 'prompt',
      answer: (raw) => resolve(typeof raw === 'string' ? raw : null),
    };
    if (!deliver(req, 'promptText called with no <PromptHost /> mounted')) resolve(null);
  });
}

/** Asks yes or no; answers true when confirmed. */
export function confirmAsk(request: ConfirmRequest): Promise<boolean> {
  return new Promise((resolve) => {
    const req: PromptRequest = { ...request, kind: 'confirm', answer: (raw) => resolve(raw === true) };
    if (!deliver(req, 'confirmAsk called with no <PromptHost /> mounted')) resolve(false);
  });
}

/** Asks for a choice; answers the ticked ids in ticking order, or null when cancelled. */
export function chooseItems(request: ChooseRequest): Promise<string[] | null> {
  return new Promise((resolve) => {
    const req: PromptRequest = {
      ...request,
      kind: 'choose',
      answer: (raw) => resolve(Array.isArray(raw) ? raw : null),
    };
    if (!deliver(req, 'chooseItems called with no <PromptHost /> mounted')) resolve(null);
  });
}

/**
 * The modal frame shared by the page's dialogs: a dimmed backdrop and a box. It is
 * the platform's modal dialog, so while it shows, focus, clicks and keys cannot
 * reach the page behind it.
 */
export function Modal(props: {
  className?: string;
  labelledBy?: string;
  onCancel?: () => void;
  children: ReactNode;
}) {
  const { onCancel } = props;
  const dialog = useRef<HTMLDialogElement>(null);
  useLayoutEffect(() => {
    const d = dialog.current;
    if (!d) return;
    let shown = true;
    // Escape is answered by the dialog's own rule (useEscape), never by closing it.
    const onCancelEvent = (e: Event) => e.preventDefault();
    // The platform may close it anyway (a repeated Escape); it stays until answered.
    const onClose = () => {
      if (shown && d.isConnected && !d.open) d.showModal();
    };
    d.addEventListener('cancel', onCancelEvent);
    d.addEventListener('close', onClose);
    if (!d.open) d.showModal();
    return () => {
      shown = false;
      d.removeEventListener('cancel', onCancelEvent);
      d.removeEventListener('close', onClose);
      // Closing hands the focus back to where it was before the dialog.
      if (d.open) d.close();
    };
  }, []);
  return (
    <dialog
      ref={dialog}
      className="modal-backdrop"
      aria-modal="true"
      aria-labelledby={props.labelledBy}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onCancel?.();
      }}
    >
      <div className={`modal ${props.className ?? ''}`.trim()}>{props.children}</div>
    </dialog>
  );
}

/** Calls `onEscape` for the Escape key anywhere in the window while mounted. */
export function useEscape(onEscape: (() => void) | undefined): void {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || !latest.current) return;
      e.preventDefault();
      e.stopPropagation();
      latest.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
}

export function PromptHost() {
  const [shown, setShown] = useState<PromptRequest | null>(null);
  const current = useRef<PromptRequest | null>(null);

  useEffect(() => {
    const receive = (req: PromptRequest) => {
      const replaced = current.current;
      current.current = req;
      setShown(req);
      // A request that a newer one pushes off the screen is answered as cancelled,
      // so its caller never waits for ever.
      if (replaced) replaced.answer(null);
    };
    hosts.push(receive);
    return () => {
      const at = hosts.lastIndexOf(receive);
      if (at >= 0) hosts.splice(at, 1);
      const open = current.current;
      current.current = null;
      if (open) open.answer(null);
    };
  }, []);

  const finish = (raw: string | string[] | true | null) => {
    const req = current.current;
    if (!req) return;
    current.current = null;
    setShown(null);
    req.answer(raw);
  };

  if (!shown) return null;
  return <PromptView key={keyOf(shown)} request={shown} onAnswer={finish} />;
}

// Each request gets a fresh view, so its input and ticks start from the request.
const keys = new WeakMap<PromptRequest, number>();
let nextKey = 1;
function keyOf(req: PromptRequest): number {
  let k = keys.get(req);
  if (k === undefined) {
    k = nextKey++;
    keys.set(req, k);
  }
  return k;
}

function PromptView(props: { request: PromptRequest; onAnswer: (raw: string | string[] | true | null) => void }) {
  const { request, onAnswer } = props;
  const [text, setText] = useState(request.value ?? '');
  const [ticked, setTicked] = useState<string[]>(() =>
    (request.items ?? []).filter((i) => i.checked).map((i) => i.id),
  );
  const input = useRef<HTMLInputElement>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);

  useLayoutEffect(() => {
    if (request.kind === 'prompt') {
      input.current?.focus();
      input.current?.select();
    } else {
      confirmButton.current?.focus();
    }
  }, [request]);

  useEscape(() => onAnswer(null));

  const canConfirm =
    request.kind === 'prompt' ? text.trim() !== '' : request.kind === 'choose' ? ticked.length > 0 : true;
  const confirmLabel = request.confirmLabel ?? (request.kind === 'prompt' ? 'OK' : 'Confirm');

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!canConfirm) return;
    if (request.kind === 'prompt') onAnswer(text);
    else if (request.kind === 'choose') onAnswer(ticked);
    else onAnswer(true);
  };

  const toggle = (id: string, on: boolean) =>
    setTicked((list) => (on ? (list.includes(id) ? list : [...list, id]) : list.filter((x) => x !== id)));

  return (
    <Modal className="prompt-modal" labelledBy="penrik-prompt-title" onCancel={() => onAnswer(null)}>
      <form onSubmit={submit}>
        <p className="prompt-label" id="penrik-prompt-title">
          {request.title}
        </p>
        {request.detail ? <p className="prompt-detail">{request.detail}</p> : null}
        {request.kind === 'prompt' ? (
          <input
            ref={input}
            id="penrik-prompt-input"
            className="prompt-input"
            type={request.password ? 'password' : 'text'}
            spellCheck={false}
            autoComplete={request.password ? 'current-password' : 'off'}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
        ) : null}
        {request.kind === 'choose' ? (
          <div className="prompt-choices">
            {(request.items ?? []).map((item) => (
              <label className="prompt-choice" key={item.id}>
                <input
                  type="checkbox"
                  checked={ticked.includes(item.id)}
                  onChange={(e) => toggle(item.id, e.target.checked)}
                />
                <span>{item.label}</span>
                {item.note ? <small>{item.note}</small> : null}
              </label>
            ))}
          </div>
        ) : null}
        <div className="prompt-actions">
          <button type="button" className="settings-btn" onClick={() => onAnswer(null)}>
            Cancel
          </button>
          <button
            ref={confirmButton}
            type="submit"
            className={`modal-primary${request.kind === 'confirm' && request.danger ? ' modal-danger' : ''}`}
            disabled={!canConfirm}
          >
            {confirmLabel}
          </button>
        </div>
      </form>
    </Modal>
  );
}

// The tips dialog: a list of every tip and one card with Back and Next.
import { useEffect, useRef, useState } from 'react';
import { Modal } from '../workspace/prompt';
import { TipIconView } from './tipIcons';
import { TIPS } from './tips';

function startIndex(id: string): number {
  const at = TIPS.findIndex((t) => t.id === id);
  return at >= 0 ? at : 0;
}

export function TipsDialog(props: { startId: string; onClose: () => void }) {
  const { onClose } = props;
  const [index, setIndex] = useState(() => startIndex(props.startId));
  const count = TIPS.length;
  const next = () => setIndex((i) => (i + 1) % count);
  const back = () => setIndex((i) => (i - 1 + count) % count);
  const latest = useRef({ next, back, onClose });
  latest.current = { next, back, onClose };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const l = latest.current;
      if (e.key === 'Escape') l.onClose();
      else if (e.key === 'ArrowRight') l.next();
      else if (e.key === 'ArrowLeft') l.back();
      else return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const tip = TIPS[index];
  return (
    <Modal className="tips-modal" labelledBy="tip-title" onCancel={onClose}>
      <button type="button" className="modal-close" aria-label="Close" onClick={onClose}>
        ×
      </button>
      <div className="tips-body">
        <nav className="tips-list" aria-label="All tips">
          <h2 className="tips-list-title">Tips</h2>
          <ul>
            {TIPS.map((t, i) => (
              <li key={t.id}>
                <button
                  type="button"
                  className={`tips-list-item${i === index ? ' active' : ''}`}
                  aria-current={i === index ? 'true' : undefined}
                  onClick={() => setIndex(i)}
                >
                  <TipIconView icon={t.icon} size={16} />
                  <span>{t.title}</span>
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <article className="tip-card">
          {tip.image ? (
            <img className="tip-picture" src={tip.image} alt={tip.imageAlt ?? ''} />
          ) : (
            <div className="tip-picture tip-picture-icon">
              <TipIconView icon={tip.icon} size={96} className="tip-icon-large" />
            </div>
          )}
          <h3 id="tip-title">{tip.title}</h3>
          {tip.body.map((para, i) => (
            <p key={i}>
              {para.map((piece, j) => (typeof piece === 'string' ? piece : <code key={j}>{piece.code}</code>))}
            </p>
          ))}
          {tip.keys && (
            <p className="tip-keys" aria-label={`Shortcut: ${tip.keys.join(' ')}`}>
              {tip.keys.map((k, i) => (
                <kbd key={i}>{k}</kbd>
              ))}
            </p>
          )}
          <footer className="tip-footer">
            <span className="tip-position">
              {index + 1} of {count}
            </span>
            <button type="button" onClick={back}>
              Back
            </button>
            <button type="button" className="modal-primary" onClick={next}>
              Next
            </button>
          </footer>
        </article>
      </div>
    </Modal>
  );
}

// A plan on the phone: its tasks in schedule order with their dates and progress,
// read only; "Source" shows the Markdown for editing.
import { useMemo, useState } from 'react';
import { MarkdownEditor } from '../editor/MarkdownEditor';
import { formatPlanDate } from '../plan/cellText';
import { parsePlan } from '../plan/format';
import { schedulePlan } from '../plan/scheduler';

export interface MobilePlanViewProps {
  content: string;
  path: string | null;
  onChange: (text: string) => void;
}

export function MobilePlanView(props: MobilePlanViewProps) {
  const [source, setSource] = useState(false);
  const plan = useMemo(() => {
    if (source) return null;
    const parsed = parsePlan(props.content);
    if (!parsed.ok) return null;
    return { rows: schedulePlan(parsed.tasks, parsed.config).tasks, format: parsed.config.dateFormat };
  }, [props.content, source]);

  return (
    <div className="m-plan">
      <div className="m-plan-bar">
        <span className="m-hint">{source ? 'Editing source' : 'View only. Edit the timeline on desktop'}</span>
        <button type="button" onClick={() => setSource(!source)}>
          {source ? 'Done' : 'Source'}
        </button>
      </div>
      {source ? (
        <MarkdownEditor content={props.content} mode="live" kind="markdown" documentPath={props.path} onChange={props.onChange} />
      ) : !plan ? (
        <p className="m-plan-empty">This file has no readable plan block. Use Source to view it.</p>
      ) : (
        <ul className="m-plan-rows">
          {plan.rows.map((t, i) => {
            const date = t.isMilestone
              ? formatPlanDate(t.computedStart, plan.format)
              : `${formatPlanDate(t.computedStart, plan.format)} – ${formatPlanDate(t.computedEnd, plan.format)}`;
            return (
              <li key={`${t.id}-${i}`} className="m-plan-row" style={{ paddingLeft: 14 + 16 * t.depth, fontWeight: t.isSummary ? 700 : undefined }}>
                <div className="m-plan-line">
                  {t.isMilestone && <span aria-hidden="true">◆ </span>}
                  <span className="m-plan-name">{t.name || '(untitled)'}</span>
                  <span className="m-plan-date">{date}</span>
                </div>
                {!t.isMilestone && (
                  <div className="m-plan-track">
                    <div className="m-plan-fill" style={{ width: `${Math.round(t.rollPercent)}%` }} />
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

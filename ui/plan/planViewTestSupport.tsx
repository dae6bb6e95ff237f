// For the view tests: a plan view over a text that takes every change it makes, and
// the plan as last written.
import { render } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { parsePlan } from './format';
import { PlanView } from './PlanView';
import type { ParsedPlanOk } from './types';

interface Around {
  onSource?: () => void;
  extra?: ReactNode;
}

function Harness(props: { initial: string; log: string[] } & Around) {
  const [text, setText] = useState(props.initial);
  return (
    <PlanView
      content={text}
      onChange={(t) => {
        props.log.push(t);
        setText(t);
      }}
      onSwitchToSource={props.onSource}
      fileActions={props.extra}
    />
  );
}

/**
 * Shows `initial` in a plan view (with the source switch and file actions given):
 * `log` holds each text written, `last` reads the newest.
 */
export function showPlanText(initial: string, around: Around = {}) {
  const log: string[] = [];
  const view = render(<Harness initial={initial} log={log} {...around} />);
  const last = (): ParsedPlanOk => {
    const p = parsePlan(log[log.length - 1]);
    if (!p.ok) throw new Error(p.error);
    return p;
  };
  return { log, last, view };
}

// For the view tests: a plan view over a text that takes every change it makes, and
// the plan as last written.
import { render } from '@testing-library/react';
import { useState } from 'react';
import { parsePlan } from './format';
import { PlanView } from './PlanView';
import type { ParsedPlanOk } from './types';

function Harness(props: { initial: string; log: string[] }) {
  const [text, setText] = useState(props.initial);
  return (
    <PlanView
      content={text}
      onChange={(t) => {
        props.log.push(t);
        setText(t);
      }}
    />
  );
}

/** Shows `initial` in a plan view: `log` holds each text written, `last` reads the newest. */
export function showPlanText(initial: string) {
  const log: string[] = [];
  render(<Harness initial={initial} log={log} />);
  const last = (): ParsedPlanOk => {
    const p = parsePlan(log[log.length - 1]);
    if (!p.ok) throw new Error(p.error);
    return p;
  };
  return { log, last };
}

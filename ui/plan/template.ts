// The text of a new plan: two phases of example tasks and a settings block.
import { PLAN_FORMAT_VERSION } from './types';

export function newPlanTemplate(today: string, holidays: string[]): string {
  const fence = '```';
  return [
    '# Project plan',
    '',
    '| # | Task           | Start | Days | % | Resource | Notes |',
    '| --- | --- | --- | --- | --- | --- | --- |',
    '| 1 | Phase 1        |       |      |   |       |       |',
    `| 2 | Kickoff        | ${today} | 0 |   |       |       |`,
    '| 3 | Define scope   |       | 3    | 0 |       |       |',
    '| 4 | Phase 2        |       |      |   |       |       |',
    '| 5 | Implementation |       | 10   | 0 |       |       |',
    '| 6 | Go-live        |       | 0    |   |       |       |',
    '',
    `${fence}penrik-plan`,
    `version: ${PLAN_FORMAT_VERSION}`,
    `start: ${today}`,
    'workdays: [mon, tue, wed, thu, fri]',
    `holidays: [${holidays.join(', ')}]`,
    'view: { zoom: week, critical: false }',
    'tree: { 1: [2, 3], 4: [5, 6] }',
    'deps: { 3: [{ on: 2, type: FS, lag: 0 }], 5: [{ on: 3, type: FS, lag: 0 }], 6: [{ on: 5, type: FS, lag: 0 }] }',
    fence,
    '',
  ].join('\n');
}

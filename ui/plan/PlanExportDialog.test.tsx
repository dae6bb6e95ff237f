import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PlanExportDialog } from './PlanExportDialog';
import type { Zoom } from './types';

afterEach(cleanup);

// A plan hiding its Notes, with one extra column shown.
function show() {
  const onExport = vi.fn<(columns: string[], zoom: Zoom) => void>();
  render(
    <PlanExportDialog
      format="excel"
      defaultZoom="day"
      extraColumns={[{ key: 'x_Cost', header: 'Cost' }]}
      hidden={['notes']}
      onExport={onExport}
      onCancel={() => {}}
    />,
  );
  const box = (label: string) => screen.getByRole('checkbox', { name: label }) as HTMLInputElement;
  return { onExport, box };
}

describe('the plan export dialog', () => {
  it('always keeps # and Task, and starts with a hidden column unchecked', () => {
    const { box } = show();
    for (const label of ['#', 'Task']) expect([label, box(label).checked, box(label).disabled]).toEqual([label, true, true]);
    const boxes = screen.getAllByRole('checkbox') as HTMLInputElement[];
    expect(boxes.map((b) => [b.parentElement!.textContent!.trim(), b.checked])).toEqual([
      ['#', true],
      ['Task', true],
      ['Days', true],
      ['Start', true],
      ['End', true],
      ['%', true],
      ['Predecessor', true],
      ['Resource', true],
      ['Notes', false],
      ['Cost', true],
    ]);
  });

  it('answers Export with Task and the ticked columns in the export order, and the chosen zoom', () => {
    const { onExport, box } = show();
    fireEvent.click(box('Start'));
    fireEvent.click(box('Notes'));
    fireEvent.click(screen.getByRole('button', { name: 'Week' }));
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    expect(onExport).toHaveBeenCalledTimes(1);
    expect(onExport).toHaveBeenCalledWith(['task', 'days', 'end', 'percent', 'predecessor', 'resource', 'notes', 'x_Cost'], 'week');
  });
});

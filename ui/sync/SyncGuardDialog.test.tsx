import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SyncGuardDialog } from './SyncGuardDialog';

afterEach(() => cleanup());

describe('the mass-delete question', () => {
  it('asks with the counts, focuses "Put them back" and answers only through its buttons', () => {
    const onAnswer = vi.fn();
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    render(<SyncGuardDialog guard={{ deleteLocal: 0, localTotal: 3, deleteRemote: 3, remoteTotal: 6 }} onAnswer={onAnswer} />);
    const dialog = document.querySelector('dialog')!;
    expect(dialog.textContent).toContain('Sync stopped to ask you first');
    expect(dialog.textContent).toContain('It was about to remove 3 of 6 files in the sync folder. They are no longer on this device.');
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Not now', 'Remove them', 'Put them back']);
    expect(document.activeElement?.textContent).toBe('Put them back');
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.mouseDown(dialog);
    fireEvent(dialog, new Event('cancel', { cancelable: true }));
    expect(onAnswer).not.toHaveBeenCalled();
    expect(behind).not.toHaveBeenCalled();
    window.removeEventListener('keydown', behind);
    fireEvent.click(screen.getByText('Not now'));
    fireEvent.click(screen.getByText('Remove them'));
    fireEvent.click(screen.getByText('Put them back'));
    expect(onAnswer.mock.calls).toEqual([[null], [{ allowMassDelete: true }], [{ restore: true }]]);
  });
});

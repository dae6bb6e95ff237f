// For the list's tests: the props a list shown in the panel gets, with no-op handlers,
// and the ones a test sets.
import type { KbListProps } from '../KbList';
import { kbEntryTypes } from '../model';

export function kbListProps(extra: Partial<KbListProps> = {}): KbListProps {
  return {
    root: '/kb',
    width: 260,
    onWidthChange: () => {},
    refreshToken: 0,
    activePath: null,
    types: kbEntryTypes,
    onChooseFolder: () => {},
    onNewEntry: () => {},
    onOpenEntry: () => {},
    ...extra,
  };
}

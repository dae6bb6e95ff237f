// The phone's sync card in Settings. Not built yet: the phone sync module
// replaces this body, keeping the properties.
export interface MobileSyncSectionProps {
  kbRoot: string;
  onSynced: () => void;
}

export function MobileSyncSection(_props: MobileSyncSectionProps) {
  return null;
}

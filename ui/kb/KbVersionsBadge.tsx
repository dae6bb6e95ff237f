// The "+n" mark of an entry that has other versions; a click opens the versions dialog.
import type { KbVersionGroup } from './versions';

export function KbVersionsBadge({ group, onVersions }: { group: KbVersionGroup; onVersions?: (group: KbVersionGroup) => void }) {
  const n = group.others.length;
  if (n === 0 || !onVersions) return null;
  return (
    <button
      type="button"
      className="kb-versions-badge"
      title={`Sync kept ${n === 1 ? 'another version' : `${n} other versions`} of this entry. Compare and choose`}
      aria-label={`${n === 1 ? 'Another version' : `${n} other versions`}. Compare`}
      onClick={(e) => {
        e.stopPropagation();
        onVersions(group);
      }}
    >
      +{n}
    </button>
  );
}

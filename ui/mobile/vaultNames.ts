// Short names for a list of folders: each its last path segment, with as many
// parent segments in parentheses as it takes to tell equal names apart.

export interface NamedFolder {
  id: string;
  name: string;
  path: string;
}

const segmentsOf = (path: string) => path.split(/[\\/]/).filter((s) => s !== '');

export function vaultDisplayNames(list: NamedFolder[]): Map<string, string> {
  const out = new Map<string, string>();
  const groups = new Map<string, { id: string; segments: string[]; last: string }[]>();
  for (const f of list) {
    const segments = segmentsOf(f.path);
    const last = segments.length > 0 ? segments[segments.length - 1] : f.name;
    const key = last.toLowerCase();
    const group = groups.get(key) ?? [];
    group.push({ id: f.id, segments: segments.slice(0, -1), last });
    groups.set(key, group);
  }
  for (const group of groups.values()) {
    if (group.length === 1) {
      out.set(group[0].id, group[0].last);
      continue;
    }
    for (const item of group) {
      const others = group.filter((o) => o !== item);
      let taken = 0;
      let parents = '';
      // Parent segments, nearest first, until no other member ends with the same ones.
      while (taken < item.segments.length) {
        taken += 1;
        parents = item.segments.slice(-taken).join('/');
        const key = parents.toLowerCase();
        if (!others.some((o) => o.segments.slice(-taken).join('/').toLowerCase() === key)) break;
      }
      out.set(item.id, parents === '' ? item.last : `${item.last} (${parents})`);
    }
  }
  return out;
}

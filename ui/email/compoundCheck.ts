// A check of an Outlook file's compound structure, made before the message reader
// walks it: every chain of sectors the reader follows must end, no stream may claim
// more bytes than the file has, and the tree of entries must hold no loop. A damaged
// file could otherwise send the reader round a loop for ever, taking more memory on
// each turn. The layout read here is the reader's own (512- or 4096-byte sectors, the
// sector table listed in the header and its extension sectors).

const END_OF_CHAIN = -2;
const UNUSED = -1;
const ENTRY_SIZE = 128;
const SMALL_STREAM_LIMIT = 4096;

/** What is wrong with the file's structure, or null when the reader may walk it. */
export function compoundFileFault(bytes: Uint8Array): string | null {
  if (bytes.byteLength < 512) return 'the file is cut short';
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const int = (at: number) => (at >= 0 && at + 4 <= bytes.byteLength ? view.getInt32(at, true) : END_OF_CHAIN);
  const sector = bytes[30] === 12 ? 4096 : 512;
  const perSector = sector / 4;
  const at = (n: number) => (n + 1) * sector;

  // The sector table: the sectors named in the header, then in the extension chain.
  const tableCount = int(0x2c);
  const table: number[] = [];
  const inHeader = Math.max(0, Math.min(tableCount, (512 - 0x4c) / 4));
  for (let i = 0; i < inHeader; i++) table.push(int(0x4c + 4 * i));
  let remaining = tableCount - inHeader;
  let extension = int(0x44);
  const extensionCount = int(0x48);
  const extensionsSeen = new Set<number>();
  // The reader follows the extension chain for as many sectors as the header counts,
  // also once every sector of the table is listed, so the whole chain is walked here.
  for (let i = 0; i < extensionCount; i++) {
    if (extension < 0 || at(extension) + sector > bytes.byteLength) return 'the sector table lies beyond the end of the file';
    if (extensionsSeen.has(extension)) return 'the sector table loops';
    extensionsSeen.add(extension);
    const take = Math.min(remaining, perSector - 1);
    for (let j = 0; j < take; j++) {
      const v = int(at(extension) + 4 * j);
      if (v === UNUSED || v === END_OF_CHAIN) break;
      table.push(v);
    }
    remaining -= take;
    extension = int(at(extension) + 4 * (perSector - 1));
    if (extension === UNUSED || extension === END_OF_CHAIN) break;
  }

  const nextIn = (list: number[]) => (n: number) => {
    const holder = list[Math.floor(n / perSector)];
    return holder === undefined ? END_OF_CHAIN : int(at(holder) + 4 * (n % perSector));
  };
  const next = nextIn(table);
  /** The chain from `start`, or null when it loops; at most `limit` long when given. */
  const chain = (start: number, step: (n: number) => number, limit = Infinity): number[] | null => {
    const out: number[] = [];
    const seen = new Set<number>();
    for (let n = start; n !== END_OF_CHAIN && out.length < limit; n = step(n)) {
      if (seen.has(n)) return null;
      seen.add(n);
      out.push(n);
    }
    return out;
  };

  const directory = chain(int(0x30), next);
  if (!directory) return 'the list of entries loops';
  const smallTableStart = int(0x3c);
  const smallTable = smallTableStart ? chain(smallTableStart, next, Math.max(0, int(0x40))) : [];
  if (!smallTable) return 'the table of small sectors loops';
  const nextSmall = nextIn(smallTable);

  const entries: { type: number; left: number; right: number; child: number; start: number; size: number }[] = [];
  for (const s of directory) {
    for (let off = at(s); off + ENTRY_SIZE <= at(s) + sector && off + 0x7c <= bytes.byteLength; off += ENTRY_SIZE) {
      entries.push({
        type: bytes[off + 0x42],
        left: int(off + 0x44),
        right: int(off + 0x48),
        child: int(off + 0x4c),
        start: int(off + 0x74),
        size: int(off + 0x78),
      });
    }
  }

  // The tree of entries: each reached once at most.
  const reached: number[] = [];
  const seen = new Set<number>();
  const stack = entries.length > 0 ? [0] : [];
  while (stack.length > 0) {
    const i = stack.pop()!;
    if (i === UNUSED) continue;
    if (i < 0 || i >= entries.length) return 'an entry names one that is not there';
    if (seen.has(i)) return 'the tree of entries loops';
    seen.add(i);
    reached.push(i);
    const e = entries[i];
    stack.push(e.right, e.left);
    if (i === 0 || e.type === 1) stack.push(e.child);
  }

  // The streams of the entries the reader reads, and the root's small-sector stream.
  if (entries.length > 0 && !chain(entries[0].start, next)) return 'the small-sector stream loops';
  for (const i of reached) {
    const e = entries[i];
    if (e.type !== 2 || e.size <= 0) continue;
    if (e.size > bytes.byteLength) return 'an entry claims more bytes than the file has';
    const ok = e.size < SMALL_STREAM_LIMIT ? chain(e.start, nextSmall) : chain(e.start, next, Math.ceil(e.size / sector));
    if (!ok) return 'a stream loops';
  }
  return null;
}

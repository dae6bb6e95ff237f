// File names of captured pictures: made only from the sending program's name, cut
// down to a–z, 0–9 and "-", and the local time. Nothing else from a link names a file.

function two(n: number): string {
  return String(n).padStart(2, '0');
}

/** "YYYYMMDD-HHMMSS" in local time. */
export function captureTime(time: Date): string {
  return (
    `${time.getFullYear()}${two(time.getMonth() + 1)}${two(time.getDate())}-` +
    `${two(time.getHours())}${two(time.getMinutes())}${two(time.getSeconds())}`
  );
}

/** The source as a slug: lower case, runs of other characters as "-", at most 24 characters. */
export function sourceSlug(source: string): string {
  return source
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 24);
}

/**
 * The stem of a captured picture's file: "capture-{slug}-{time}", "capture-{time}"
 * when the source leaves no slug, and "pasted-{time}" for a capture without a
 * source (the clipboard's picture).
 */
export function captureFileStem(source: string, time: Date): string {
  const stamp = captureTime(time);
  if (source.trim() === '') return `pasted-${stamp}`;
  const slug = sourceSlug(source);
  return slug ? `capture-${slug}-${stamp}` : `capture-${stamp}`;
}

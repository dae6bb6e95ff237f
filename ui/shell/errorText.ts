// The text of a rejection, whatever form it came in. A module of its own, so page
// tests that replace the bridge keep the real one.

export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

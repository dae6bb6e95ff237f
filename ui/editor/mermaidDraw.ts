// The Mermaid library's own drawing, shared by the page's renderer and the exports'
// diagram frame: loaded on first use, in a chunk of its own, and set up once so that
// nothing in a note can run (strict security), one drawing at a time.

type MermaidApi = typeof import('mermaid').default;

let loading: Promise<MermaidApi> | null = null;

function mermaid(): Promise<MermaidApi> {
  loading ??= import('mermaid').then((module) => {
    const api = module.default;
    api.initialize({ startOnLoad: false, securityLevel: 'strict', theme: 'default', fontFamily: 'inherit' });
    return api;
  });
  // A failed load is tried again next time.
  loading.catch(() => (loading = null));
  return loading;
}

/** Runs tasks one after another, each once the one before has settled. */
export function serialRunner(): <T>(run: () => Promise<T>) => Promise<T> {
  let queue: Promise<unknown> = Promise.resolve();
  return <T>(run: () => Promise<T>): Promise<T> => {
    const next = queue.then(run, run);
    queue = next.catch(() => undefined);
    return next;
  };
}

function removeLeftovers(id: string) {
  for (const name of [id, `d${id}`, `i${id}`]) document.getElementById(name)?.remove();
}

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message);
  return String(e);
}

/** The library's SVG of a diagram drawn under element id `id` (not yet cleaned), or why it could not be drawn. */
export async function drawMermaid(id: string, code: string): Promise<{ svg: string } | { error: string }> {
  try {
    const api = await mermaid();
    const { svg } = await api.render(id, code);
    return { svg };
  } catch (e) {
    removeLeftovers(id);
    return { error: messageOf(e) };
  }
}

// The grammar of capture links ("penrik://new?content=…"): which action a link asks
// for and what it carries. Links come from any program or web page, so nothing here
// is trusted beyond its shape.

export type CaptureAction = 'new' | 'append' | 'kb';

export interface TextCaptureRequest {
  mode: 'new' | 'append';
  text: string;
}

export interface PictureCaptureRequest {
  action: CaptureAction;
  text: string;
  /** Local picture file paths, as the link gave them. */
  images: string[];
  caption: string;
  source: string;
  key: string;
  /** "1" → true, "0" → false; absent: the settings decide. */
  focus?: boolean;
  title?: string;
  tags?: string[];
}

/** The link's action: its host, or its path without leading slashes; null when it is no capture. */
export function captureAction(url: URL): CaptureAction | null {
  const where = (url.host || url.pathname.replace(/^\/+/, '')).toLowerCase();
  if (where === '' || where === 'new') return 'new';
  if (where === 'append') return 'append';
  if (where === 'kb') return 'kb';
  return null;
}

/** The link parsed as a URL with the capture scheme; null otherwise. */
export function captureLink(text: string): URL | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  return url.protocol === 'penrik:' ? url : null;
}

function contentOf(q: URLSearchParams): string {
  return q.get('content') ?? q.get('text') ?? '';
}

export function parseCaptureUrl(text: string): TextCaptureRequest | null {
  const url = captureLink(text);
  if (!url) return null;
  const action = captureAction(url);
  if (action !== 'new' && action !== 'append') return null;
  return { mode: action, text: contentOf(url.searchParams) };
}

export function parsePictureCaptureUrl(text: string): PictureCaptureRequest | null {
  const url = captureLink(text);
  if (!url) return null;
  const q = url.searchParams;
  const images = q
    .getAll('image')
    .map((p) => p.trim())
    .filter((p) => p !== '');
  if (images.length === 0) return null;
  const action = captureAction(url);
  if (!action) return null;
  const focus = q.get('focus');
  const request: PictureCaptureRequest = {
    action,
    text: contentOf(q),
    images,
    caption: (q.get('caption') ?? '').trim(),
    source: (q.get('source') ?? '').trim(),
    key: (q.get('key') ?? '').trim(),
  };
  if (focus === '1') request.focus = true;
  else if (focus === '0') request.focus = false;
  const title = q.get('title');
  if (title !== null) request.title = title;
  const tags = (q.get('tags') ?? '')
    .split(',')
    .map((t) => t.trim())
    .filter((t) => t !== '');
  if (tags.length > 0) request.tags = tags;
  return request;
}

/** Why a link is refused without doing anything; null for a link some capture takes. */
export function refusalOf(text: string): string | null {
  const url = captureLink(text);
  if (!url) return 'A link from another app was ignored: it is not a Penrik link';
  if (!captureAction(url)) {
    // Only a short, plain form of the action is echoed: the link is outside text.
    const where = (url.host || url.pathname.replace(/^\/+/, '')).toLowerCase().replace(/[^a-z0-9-]+/g, '').slice(0, 24);
    return `A link from another app was ignored: Penrik does not know the action "${where}"`;
  }
  return null;
}

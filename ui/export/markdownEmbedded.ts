// "Markdown (images embedded)": a copy of the note that stands alone, each of its
// note-relative pictures written into it as a data URI.
import { defaultExportPath } from '../documents/documents';
import { embedImages, formatBytes } from '../pictures/embedded';
import { save as saveDialog } from '../shell/dialog';
import { invoke } from '../shell/invoke';

export type MarkdownExportResult =
  | { status: 'cancelled' | 'same-file' }
  | { status: 'ok'; embedded: number; failed: number; size: string };

function samePath(a: string, b: string): boolean {
  const norm = (p: string) => p.replace(/\\/g, '/').toLowerCase();
  return norm(a) === norm(b);
}

export async function exportMarkdownEmbedded(text: string, path: string | null, title: string): Promise<MarkdownExportResult> {
  const target = await saveDialog({
    defaultPath: defaultExportPath(path, `${title || 'Document'} (images embedded).md`),
    filters: [{ name: 'Markdown', extensions: ['md'] }],
  });
  if (!target) return { status: 'cancelled' };
  // The copy never replaces the note it was made from.
  if (path && samePath(path, target)) return { status: 'same-file' };
  const { markdown, embedded, failed } = await embedImages(text, path);
  await invoke('write_text_file', { path: target, content: markdown, atomic: true });
  return { status: 'ok', embedded, failed, size: formatBytes(new TextEncoder().encode(markdown).length) };
}

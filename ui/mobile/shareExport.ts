// Export on the phone: the file is built with the desktop exports' builders and
// handed to the platform's share sheet. On this system the share-sheet commands
// refuse, so the caller shows their message and nothing is written.
import { invoke } from '../shell/invoke';

export type ShareFormat = 'md-embedded' | 'docx' | 'pdf' | string;

const NAME_LIMIT = 80;

/** The export's file name without its extension. */
export function exportFileBaseName(baseName: string): string {
  const name = baseName
    .replace(/\.[^./\\]+$/, '')
    .replace(/[\\/:*?"<>|]/g, '')
    .trim();
  return (name === '' ? 'Document' : name).slice(0, NAME_LIMIT);
}

async function share(path: string): Promise<void> {
  await invoke('mobile_export_share', { path });
}

export async function shareExport(
  format: ShareFormat,
  content: string,
  documentPath: string | null,
  baseName: string,
  kind: 'markdown' | 'text' = 'markdown',
): Promise<void> {
  const name = exportFileBaseName(baseName);
  if (format === 'md-embedded') {
    const [{ embedImages }, { bytesToBase64 }] = await Promise.all([
      import('../pictures/embedded'),
      import('../shell/base64'),
    ]);
    const { markdown } = await embedImages(content, documentPath);
    const base64 = bytesToBase64(new TextEncoder().encode(markdown));
    await share(await invoke<string>('mobile_export_write_file', { base64, fileName: `${name}.md` }));
    return;
  }
  if (format === 'docx') {
    const [{ buildDocxBase64 }, { loadCaptureSettings }] = await Promise.all([
      import('../export/docx'),
      import('../capture/captureSettings'),
    ]);
    const base64 = await buildDocxBase64(content, documentPath, loadCaptureSettings().docxStyle);
    await share(await invoke<string>('mobile_export_write_file', { base64, fileName: `${name}.docx` }));
    return;
  }
  const { buildPrintHtml } = await import('../export/printDocument');
  const html = await buildPrintHtml(content, documentPath, baseName, 'live', kind);
  await share(await invoke<string>('mobile_export_render_pdf', { html, fileName: `${name}.pdf` }));
}

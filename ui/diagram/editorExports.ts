// Files the diagram editor hands out: its exports and its print pages as PDF, saved
// where the user chooses.
import { defaultExportPath } from '../documents/documents';
import { htmlToPdfFile } from '../export/printPdf';
import { save as saveDialog, type DialogFilter } from '../shell/dialog';
import { invoke } from '../shell/invoke';

/** The diagram's name without its diagram extension; "diagram" when nothing is left. */
export function diagramBaseName(path: string): string {
  const last = path.split(/[\\/]/).pop() ?? '';
  const base = last.replace(/\.drawio(\.svg)?$/i, '').replace(/\.svg$/i, '');
  return base || 'diagram';
}

/** A proposed name that is only an extension (".png", "-page1.png") gets the diagram's name in front. */
export function exportName(name: string, path: string): string {
  return name.startsWith('-') || name.startsWith('.') ? diagramBaseName(path) + name : name;
}

/** The last part of a name without characters no file name may hold; the fallback when nothing is left. */
export function safeFileName(name: string, fallback: string): string {
  const last = name.split(/[\\/]/).pop() ?? '';
  // eslint-disable-next-line no-control-regex
  const clean = last.replace(/[<>:"|?*\u0000-\u001f]/g, '').trim();
  return clean === '' || clean === '.' || clean === '..' ? fallback : clean;
}

/** One dialog filter for the name's extension, or none. */
export function filterFor(name: string): DialogFilter[] {
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return [];
  const ext = name.slice(dot + 1).toLowerCase();
  if (!/^[a-z0-9]{1,8}$/.test(ext)) return [];
  return [{ name: ext.toUpperCase(), extensions: [ext] }];
}

/** The page with everything that could run taken out. */
export function inertHtml(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  doc.querySelectorAll('script, iframe, object, embed').forEach((el) => el.remove());
  doc.querySelectorAll('*').forEach((el) => {
    for (const attr of Array.from(el.attributes)) {
      if (attr.name.toLowerCase().startsWith('on')) el.removeAttribute(attr.name);
    }
  });
  return `<!DOCTYPE html>\n${doc.documentElement.outerHTML}`;
}

/** Saves an export of the editor; the chosen path, or null when the user cancelled. */
export async function saveEditorFile(path: string, name: string, base64: string): Promise<string | null> {
  const fileName = safeFileName(exportName(name, path), `${diagramBaseName(path)}.drawio`);
  const chosen = await saveDialog({ defaultPath: defaultExportPath(path, fileName), filters: filterFor(fileName) });
  if (!chosen) return null;
  await invoke('write_binary_file', { path: chosen, dataBase64: base64 });
  return chosen;
}

/** Saves the editor's print page as a PDF; the chosen path, or null when the user cancelled. */
export async function saveEditorPdf(path: string, html: string): Promise<string | null> {
  const chosen = await saveDialog({
    defaultPath: defaultExportPath(path, `${diagramBaseName(path)}.pdf`),
    filters: [{ name: 'PDF', extensions: ['pdf'] }],
  });
  if (!chosen) return null;
  const result = await htmlToPdfFile(inertHtml(html), chosen);
  if (result === 'unsupported') throw new Error("PDF export isn't available on this system.");
  return chosen;
}

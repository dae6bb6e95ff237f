// The page of an export view (see prepareExport.ts). It has no bridge: the program
// calls the builder set on the window with the request's JSON text and the key of the
// note pictures' addresses, and takes its answer: a print document's JSON text, or a
// Word file as base64 (a string is what crosses back whole), or, for a note with web
// pictures that came without them, the JSON list of their addresses.
import type { ExportRequest } from './prepareExport';

async function build(request: string, assetKey: string): Promise<string> {
  // Picture addresses carry the key; every command is refused, so a picture that
  // needs one (a web picture) is left out as one that fails to load.
  window.penrik = {
    assetKey,
    invoke: (cmd: string) => Promise.reject(`Command ${cmd} is not available while exporting`),
    listen: () => Promise.reject('Events are not available while exporting'),
  };
  const r = JSON.parse(request) as ExportRequest;
  if (r.kind === 'docx') {
    const { buildDocxBase64, webPictureAddresses } = await import('./docx');
    // Web pictures come only through the page: their addresses go back to it first.
    if (!r.webPictures) {
      const web = webPictureAddresses(r.text);
      if (web.length > 0) return JSON.stringify({ webPictures: web });
    }
    return buildDocxBase64(r.text, r.path, r.styleKey, r.look, r.webPictures);
  }
  const { buildPrintPage } = await import('./printDocument');
  return JSON.stringify(await buildPrintPage(r.text, r.path, r.title, 'live', r.printKind, r.look));
}

(window as unknown as Record<string, unknown>).penrikBuildExport = build;

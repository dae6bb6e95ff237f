// The page of an export view: a hidden web view of its own that builds one print
// document and is thrown away with its web process. The program calls the builder
// set on the window with the request's JSON text and takes the document's JSON text.
import { buildPrintPage, type PrintKind, type PrintLook } from './printDocument';

/** What the page asks the export view to build. */
export interface PrintRequest {
  text: string;
  path: string | null;
  title: string;
  kind: PrintKind;
  look: PrintLook;
}

async function build(request: string): Promise<string> {
  const r = JSON.parse(request) as PrintRequest;
  return JSON.stringify(await buildPrintPage(r.text, r.path, r.title, 'live', r.kind, r.look));
}

(window as unknown as Record<string, unknown>).penrikBuildPrintPage = build;

// Printing and PDF files from a print document.

/** Prints a finished print document to a PDF file at `outputPath`. */
export async function htmlToPdfFile(_html: string, _outputPath: string): Promise<'ok' | 'unsupported'> {
  return 'unsupported';
}

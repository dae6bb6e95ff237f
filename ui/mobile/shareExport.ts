// Export on the phone: the file is built and handed to the platform's share
// sheet. Not built yet: the phone shell replaces this body.
export type ShareFormat = 'md-embedded' | 'docx' | 'pdf' | string;

export async function shareExport(
  _format: ShareFormat,
  _content: string,
  _documentPath: string | null,
  _baseName: string,
  _kind: 'markdown' | 'text' = 'markdown',
): Promise<void> {
  throw new Error('Share-sheet export is not built yet.');
}

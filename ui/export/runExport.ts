// The Export menu's entries, carried out for the active tab.

export type ExportKey = 'print' | 'pdf' | 'docx' | 'md-embedded' | 'plan-excel' | 'plan-html';

/** Runs one entry of the Export menu; reports in the status line. */
export async function runExport(_key: ExportKey): Promise<void> {
  // Exports are not part of this page yet.
}

// The phone's open document: opening, the 600 ms autosave, Back. Not built
// yet: the phone editor screen replaces this body, keeping the signature.
import type { MobileDocumentOps, MobileShellOps } from './appState';

export function useMobileDocument(shell: MobileShellOps): MobileDocumentOps {
  const missing = async () => shell.showStatus('The phone editor is not built yet.');
  return { openFile: missing, openEntry: missing, newEntry: missing, change: () => {}, saveNow: async () => {}, closeDocument: missing };
}

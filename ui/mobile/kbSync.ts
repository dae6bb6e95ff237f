// The phone's Knowledge Base sync: automatic and manual runs through Drive.
// Not built yet: the phone sync module replaces this body, keeping the signature.
import type { MobileShellOps, MobileSyncOps } from './appState';

export function useMobileKbSync(_shell: MobileShellOps): MobileSyncOps {
  return { runSync: async () => {}, manualSync: async () => {} };
}

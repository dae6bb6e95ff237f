// The Knowledge Base entry editor's waiting save, for the workspace's close flow.
import { kbSession } from './kbSession';

/**
 * Runs the waiting save of the open Knowledge Base entry, and waits for one under
 * way; answers the error text of a save that failed, else null.
 */
export function flushKbSave(): Promise<string | null> {
  return kbSession().flushKbSave();
}

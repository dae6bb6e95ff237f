// The Knowledge Base entry editor's waiting save. Until the entry editor is part of
// the page there is never one.

/** Runs the waiting save of the open Knowledge Base entry. */
export async function flushKbSave(): Promise<void> {}

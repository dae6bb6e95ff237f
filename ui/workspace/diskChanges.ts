// The pass over the open tabs that looks for files changed on disk. Until it is
// part of the page, a pass finds nothing.

/** One pass over the tabs looking for files changed on disk. */
export async function checkDiskChanges(): Promise<void> {}

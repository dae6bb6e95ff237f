// Runs before every page test.

// jsdom has the dialog element but not its modal methods: open and close are enough
// for tests; what modality means for focus is checked in the real program.
if (typeof HTMLDialogElement !== 'undefined' && typeof HTMLDialogElement.prototype.showModal !== 'function') {
  HTMLDialogElement.prototype.showModal = function showModal(this: HTMLDialogElement) {
    if (this.open) throw new DOMException('The dialog is already open.', 'InvalidStateError');
    this.open = true;
  };
  HTMLDialogElement.prototype.close = function close(this: HTMLDialogElement, result?: string) {
    if (!this.open) return;
    this.open = false;
    if (result !== undefined) this.returnValue = result;
    this.dispatchEvent(new Event('close'));
  };
}

// jsdom lays nothing out, yet the editor measures text ranges after a frame and when it
// scrolls: ranges answer with empty boxes.
if (typeof Range !== 'undefined') {
  Range.prototype.getClientRects ??= () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect ??= () => new DOMRect();
}

// The engine's own date picker, where its date input has one: "Pick a date" shows it
// through a date input of no size that the table places at the cell's button, so that
// the picker opens there. Elsewhere the table draws its own calendar (DatePicker).
import { fixedOrigin } from './popupPlace';

/** Whether a date input of `doc` has a picker of its own: it keeps its type and can show one. */
export function dateInputHasPicker(doc: Document): boolean {
  const probe = doc.createElement('input');
  probe.type = 'date';
  return probe.type === 'date' && typeof probe.showPicker === 'function';
}

let hasPicker: boolean | undefined;

/** `dateInputHasPicker` of this page, asked the first time only. */
export function engineHasDatePicker(): boolean {
  hasPicker ??= dateInputHasPicker(document);
  return hasPicker;
}

/**
 * Shows the picker of `input` preset to `iso`, pointing at the middle of `anchor`'s
 * bottom edge. Must run within the user's press. False when the engine refuses it.
 */
export function showEnginePicker(input: HTMLInputElement, anchor: HTMLElement, iso: string): boolean {
  const r = anchor.getBoundingClientRect();
  input.style.left = '0px';
  input.style.top = '0px';
  const origin = fixedOrigin(input);
  input.style.left = `${r.left + r.width / 2 - origin.left}px`;
  input.style.top = `${r.bottom - origin.top}px`;
  input.value = iso;
  // The engine places its picker by the input's box as last laid out: lay it out here.
  input.getBoundingClientRect();
  try {
    input.showPicker();
    return true;
  } catch {
    return false;
  }
}

// The toolbar's "QR code": the QR dialog over the note in front, whose answers insert
// the code into the note or copy it as a picture.

/** Opens the QR dialog for the note in front. */
export function openQrInsert(): void {
  // The frame does not show the QR dialog yet.
}

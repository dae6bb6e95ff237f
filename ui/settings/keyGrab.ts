// While a dropdown list is open or a shortcut is being recorded, that control owns
// the keyboard: the settings dialog leaves Escape to it.
let grabs = 0;

/** Marks the keyboard as taken; answers the function that gives it back. */
export function grabKeys(): () => void {
  grabs += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    grabs -= 1;
  };
}

export function keysGrabbed(): boolean {
  return grabs > 0;
}

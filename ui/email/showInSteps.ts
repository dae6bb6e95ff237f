// Putting a cleaned body into the body frame's document a group of elements at a
// time, with the page drawing a frame between the groups: the frame never parses the
// body as text, and its layout of a long body is spread over several frames instead of
// holding the page's thread in one task. Nodes are copied, not moved, so a new frame
// for the same body can be filled again.
import { elementCount, nextFrame } from './cleanInSteps';

/** Elements put into the frame's document before the page draws a frame. */
export const SHOW_STEP_ELEMENTS = 200;

/**
 * Copies the children of `from` into `into` (a node of another document), in order,
 * about `stepElements` elements per step with a drawn frame between steps. An element
 * larger than a step is copied as its bare tag first and its children into it in
 * steps. Stops as soon as `live` turns false after a step; the answer is whether
 * everything was copied.
 */
export async function copyInSteps(
  from: Node,
  into: Node,
  live: () => boolean,
  stepElements = SHOW_STEP_ELEMENTS,
): Promise<boolean> {
  const doc = into.ownerDocument ?? (into as Document);
  let room = stepElements;
  const pause = async (): Promise<boolean> => {
    await nextFrame();
    room = stepElements;
    return live();
  };

  const copy = async (source: Node, target: Node): Promise<boolean> => {
    for (const child of Array.from(source.childNodes)) {
      const size = elementCount(child);
      if (room <= 0 || (size > room && size <= stepElements && room < stepElements)) {
        // This step is full, or the child fits whole into the next one.
        if (!(await pause())) return false;
      }
      if (size <= room || !child.hasChildNodes()) {
        target.appendChild(doc.importNode(child, true));
        room -= size;
        continue;
      }
      const bare = doc.importNode(child, false);
      target.appendChild(bare);
      room -= 1;
      if (!(await copy(child, bare))) return false;
    }
    return true;
  };

  if (!live()) return false;
  return copy(from, into);
}

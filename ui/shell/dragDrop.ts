// Files dragged onto the main window, with their real paths (the shell takes such
// drags before the web view does, which would hide the paths).
import { listen, type Unlisten } from './invoke';

export const DRAG_DROP_EVENT = 'drag-drop';

export interface DragDropEvent {
  type: 'enter' | 'over' | 'leave' | 'drop';
  /** Absolute paths of the dragged files and folders, in drag order. */
  paths: string[];
  /** Where the pointer is, in the page's CSS pixels. */
  position: { x: number; y: number };
}

export function onDragDrop(handler: (event: DragDropEvent) => void): Promise<Unlisten> {
  return listen<DragDropEvent>(DRAG_DROP_EVENT, handler);
}

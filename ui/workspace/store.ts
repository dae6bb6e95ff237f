// The one holder of the workspace state. Every change goes through `update`, which
// keeps the set of tabs with an editor in step with the tabs and tells the
// subscribers (the frame's components and the session sync).
import { activeTabOf } from './tabs';
import type { WorkspaceState } from './state';

type Listener = (before: WorkspaceState, after: WorkspaceState) => void;

export class Store {
  private listeners = new Set<Listener>();

  constructor(private state: WorkspaceState) {}

  get = (): WorkspaceState => this.state;

  /** Subscribes to every change; answers the function that ends the subscription. */
  subscribe = (fn: Listener): (() => void) => {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  };

  update(fn: (s: WorkspaceState) => Partial<WorkspaceState>): void {
    const before = this.state;
    let next: WorkspaceState = { ...before, ...fn(before) };
    // Every shown tab has an editor; editors of closed tabs are dropped.
    const active = activeTabOf(next);
    const ids = new Set(next.tabs.map((t) => t.id));
    let visited = next.visited.filter((id) => ids.has(id));
    if (active && !visited.includes(active.id)) visited = [...visited, active.id];
    if (visited.length !== next.visited.length || visited.some((id, i) => id !== next.visited[i])) {
      next = { ...next, visited };
    }
    this.state = next;
    for (const l of [...this.listeners]) l(before, next);
  }
}

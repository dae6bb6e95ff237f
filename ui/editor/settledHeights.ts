// The view keeps the height of every line and block in a balanced tree, its height
// map. After every change and every measurement the view library walks that whole
// tree to bring heights up to date, although only the subtrees holding a changed or
// measured node can have new ones. A note with thousands of diagrams and tables has
// tens of thousands of nodes, so the walk ran twice on every keystroke and took about
// 2 ms of it.
//
// Every node carries an "outdated" mark, and a branch's mark is set whenever one below
// it is, so a branch can pass over a child that is not marked, when nothing is
// measured in it and no re-estimate of all heights was asked for: such a walk would
// change nothing there. This teaches the map's branches to do so. The heights come
// out the same; only the walk is shorter.
import { type PluginValue, ViewPlugin, type EditorView } from '@codemirror/view';

/** The parts of a height map node this walk uses (the library's own fields). */
interface HeightNode {
  length: number;
  height: number;
  outdated: boolean;
  updateHeight(oracle: unknown, offset?: number, force?: boolean, measured?: Measured): HeightNode;
}

interface HeightBranch extends HeightNode {
  left: HeightNode;
  right: HeightNode;
  break: number;
  balanced(left: HeightNode, right: HeightNode): HeightNode;
}

/** The heights measured in the view, handed out in document order. */
interface Measured {
  from: number;
  more: boolean;
}

function isBranch(node: unknown): node is HeightBranch {
  if (!node || typeof node !== 'object') return false;
  const n = node as Partial<HeightBranch>;
  return (
    typeof n.left === 'object' &&
    typeof n.right === 'object' &&
    typeof n.break === 'number' &&
    typeof n.outdated === 'boolean' &&
    typeof n.updateHeight === 'function' &&
    typeof n.balanced === 'function'
  );
}

/** The branch walk, passing over children that hold nothing new. */
function updateSettledHeight(this: HeightBranch, oracle: unknown, offset = 0, force = false, measured?: Measured): HeightNode {
  let { left, right } = this;
  const rightStart = offset + left.length + this.break;
  let rebalance: HeightNode | null = null;
  if (measured && measured.from <= offset + left.length && measured.more) {
    rebalance = left = left.updateHeight(oracle, offset, force, measured);
  } else if (force || left.outdated) {
    left.updateHeight(oracle, offset, force);
  }
  if (measured && measured.from <= rightStart + right.length && measured.more) {
    rebalance = right = right.updateHeight(oracle, rightStart, force, measured);
  } else if (force || right.outdated) {
    right.updateHeight(oracle, rightStart, force);
  }
  if (rebalance) return this.balanced(left, right);
  this.height = this.left.height + this.right.height;
  this.outdated = false;
  return this;
}

let taught = false;

/** Finds a branch of the view's height map and teaches its class the shorter walk; false while the map has none. */
function teach(view: EditorView): boolean {
  if (taught) return true;
  const map = (view as unknown as { viewState?: { heightMap?: unknown } }).viewState?.heightMap;
  if (!isBranch(map)) return false;
  Object.getPrototypeOf(map).updateHeight = updateSettledHeight;
  taught = true;
  return true;
}

/** Whether the height map's walk passes over settled subtrees (for tests). */
export function settledHeightsTaught(): boolean {
  return taught;
}

/**
 * Teaches the height map the shorter walk once a view's map has a branch (a
 * document of more than one line); from then on it holds for every view.
 */
export const settledHeights = ViewPlugin.fromClass(
  class implements PluginValue {
    private done: boolean;
    constructor(view: EditorView) {
      this.done = teach(view);
    }
    update(u: { view: EditorView }) {
      if (!this.done) this.done = teach(u.view);
    }
  },
);

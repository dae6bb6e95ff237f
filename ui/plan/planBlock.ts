// Whether a text holds a plan: the one check the frame makes on every tab, kept apart
// from the plan's reader and writer, which load with the first plan shown.

/** The plan's settings block: its fence line and its body. */
export const PLAN_BLOCK = /```penrik-plan(?:[ \t][^\n]*)?\n([\s\S]*?)\n```/;

export function hasPlanBlock(text: string): boolean {
  return PLAN_BLOCK.test(text);
}

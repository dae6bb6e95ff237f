import { describe, expect, it } from 'vitest';
import { listMarkerLabel, outlineLabel, type OpenList } from './listNumbers';

const ol = (counter: number): OpenList => ({ ordered: true, counter });
const ul = (counter: number): OpenList => ({ ordered: false, counter });

describe('list labels', () => {
  it.each<[number[], string]>([
    [[3], '3.'],
    [[2, 1], '2.1'],
    [[2, 1, 3], '2.1.3'],
  ])('outline of %j is %s', (numbers, label) => {
    expect(outlineLabel(numbers)).toBe(label);
  });

  it.each<[string, OpenList[], boolean, string]>([
    ['no open list', [], true, '1.'],
    ['plain counter', [ol(2), ol(4)], false, '4.'],
    ['nested ordered lists', [ol(4), ol(2)], true, '4.2'],
    ['a numbered list in a bulleted item starts afresh', [ol(2), ul(1), ol(3)], true, '3.'],
    ['three levels', [ol(1), ol(2), ol(3)], true, '1.2.3'],
  ])('%s', (_name, stack, outline, label) => {
    expect(listMarkerLabel(stack, outline)).toBe(label);
  });
});

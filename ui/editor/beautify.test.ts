// Beautify and Compact never change data: Python's json (keys in order, duplicates
// kept, numbers as their text) and xml.dom.minidom read the same before and after.
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { beautify, beautifyKind, compactJsonLines } from './beautify';

const PY_JSON = `
import json, sys
def pairs(p): return ['obj', [[k, v] for k, v in p]]
def num(t): return ['num', t]
docs = json.loads(sys.stdin.read())
print(json.dumps([json.loads(d, object_pairs_hook=pairs, parse_float=num, parse_int=num) for d in docs]))
`;
const PY_XML = `
import json, sys
from xml.dom import minidom
def walk(n, keep):
    if n.nodeType == n.ELEMENT_NODE:
        keep = keep or n.getAttribute('xml:space') == 'preserve'
        return ['el', n.tagName, sorted(n.attributes.items()), [c for c in (walk(x, keep) for x in n.childNodes) if c]]
    if n.nodeType == n.TEXT_NODE:
        t = n.data if keep else n.data.strip()
        return ['text', t] if t else None
    if n.nodeType == n.CDATA_SECTION_NODE: return ['cdata', n.data]
    if n.nodeType == n.COMMENT_NODE: return ['comment', n.data.strip()]
    return None
docs = json.loads(sys.stdin.read())
print(json.dumps([walk(minidom.parseString(d).documentElement, False) for d in docs]))
`;
const py = (script: string, docs: string[]) =>
  JSON.parse(execFileSync('python3', ['-c', script], { input: JSON.stringify(docs) }).toString());

const JSON_CASES = [
  '{"big":12345678901234567890,"huge":1e400,"one":1.0,"2":"b","1":"a","d":1,"d":2}',
  '[1,[2,[3,{"x":"a\\u00e9\\n"}]],{},[],"ไทย"]',
  '  {"nested":{"deep":[true,false,null,-0.5e-3]}}  ',
];

describe('beautify keeps JSON data', { timeout: 120_000 }, () => {
  it('reads the same in Python before and after, indented by two spaces', () => {
    const out = JSON_CASES.map((t) => beautify(t, 'json'));
    expect(py(PY_JSON, out)).toEqual(py(PY_JSON, JSON_CASES));
    expect(out[0]).toContain('\n  "big": 12345678901234567890,\n');
    expect(out[0]).toContain('"huge": 1e400');
    expect(out.every((t) => t.endsWith('}\n') || t.endsWith(']\n'))).toBe(true);
  });

  it.each([
    ['{"a":1,}', 'json'],
    ['{"a":1 // note\n}', 'json'],
    ['', 'json'],
  ] as const)('refuses %j', (text, kind) => {
    expect(() => beautify(text, kind)).toThrow();
  });

  it('JSON Lines: Beautify then Compact gives the compact text back, same records', () => {
    const compact = '{"id":1,"n":12345678901234567890}\n{"id":2,"v":[1.0,2]}\n"text"\n';
    const pretty = beautify(compact, 'jsonl');
    expect(pretty).toBe('{\n  "id": 1,\n  "n": 12345678901234567890\n}\n\n{\n  "id": 2,\n  "v": [\n    1.0,\n    2\n  ]\n}\n\n"text"\n');
    expect(compactJsonLines(pretty)).toBe(compact);
    expect(py(PY_JSON, compactJsonLines(pretty).trim().split('\n'))).toEqual(py(PY_JSON, compact.trim().split('\n')));
  });

  it('JSON Lines: a bad third line names its line', () => {
    expect(() => beautify('{"a":1}\r\n{"b":2}\r\n{"c":\n', 'jsonl')).toThrow(/^line 3: /);
    expect(() => compactJsonLines('1\n\n{x}\n')).toThrow(/^line 3: /);
  });
});

describe('beautify keeps XML data', { timeout: 120_000 }, () => {
  const cases = [
    '<?xml version="1.0"?><root a="1" b=\'x &amp; y\'><!-- note --><item>text</item><code><![CDATA[<raw> & ]]></code><empty/></root>',
    '<doc><p xml:space="preserve">  keep  <b>this</b> </p><q> trimmed </q></doc>',
    '<svg xmlns="http://www.w3.org/2000/svg"><g><path d="M0 0"/><text>ไทย</text></g></svg>',
  ];
  it('reads the same elements, attributes, comments, CDATA and text', () => {
    const out = cases.map((t) => beautify(t, 'xml'));
    expect(py(PY_XML, out)).toEqual(py(PY_XML, cases));
    expect(out[0]).toContain('\n  <item>text</item>\n');
  });
  it('refuses mismatched tags instead of repairing them', () => {
    expect(() => beautify('<a><b></a></b>', 'xml')).toThrow();
  });
});

describe('beautify kind', () => {
  it.each([
    ['a.jsonl', undefined, 'jsonl'],
    ['a.ndjson', 'JSON', 'jsonl'],
    ['a.jsonl', 'YAML', null],
    ['a.json', 'YAML', 'json'],
    ['a.txt', 'JSON', 'json'],
    ['a.txt', 'xml', 'xml'],
    ['feed.rss', undefined, 'xml'],
    ['Page.XAML', undefined, 'xml'],
    ['a.jsonc', undefined, 'json'],
    ['a.yaml', undefined, null],
    ['README', undefined, null],
    ['.json', undefined, null],
  ])('%s with %s is %s', (path, language, kind) => {
    expect(beautifyKind(path, language)).toBe(kind);
  });
});

// The language list's own "Markdown" entry loads the library's ready-made Markdown
// support, which brings the HTML, CSS and JavaScript parsers with it. The editor takes
// its Markdown parts from the same module, so that one reference kept those parsers in
// the first load, although the page's list puts its own entry in that one's place
// (ui/editor/languages.ts). The reference is cut here; the build stops if the list
// no longer reads as expected.
const LIST = '/node_modules/@codemirror/language-data/dist/index.js';
const ENTRY_LOAD = "return import('@codemirror/lang-markdown').then(m => m.markdown());";

export function languageListWithoutMarkdownLoad() {
  return {
    name: 'penrik-language-list-without-markdown-load',
    apply: 'build',
    enforce: 'pre',
    transform(code, id) {
      if (!id.endsWith(LIST)) return null;
      if (!code.includes(ENTRY_LOAD)) this.error(`${LIST}: the Markdown entry's load is not "${ENTRY_LOAD}"`);
      return code.replace(ENTRY_LOAD, 'return Promise.reject(new Error("the page lists its own Markdown entry"));');
    },
  };
}

// The editor's JSON language: our own parser (json.grammar), with the folding,
// indentation and typing aids a JSON file has always had in the editor.
import {
  LRLanguage,
  LanguageSupport,
  continuedIndent,
  foldInside,
  foldNodeProp,
  indentNodeProp,
} from '@codemirror/language';
import { parser } from './json.grammar';

export const jsonLanguage = LRLanguage.define({
  name: 'json',
  parser: parser.configure({
    props: [
      indentNodeProp.add({
        Object: continuedIndent({ except: /^\s*\}/ }),
        Array: continuedIndent({ except: /^\s*\]/ }),
      }),
      foldNodeProp.add({ 'Object Array': foldInside }),
    ],
  }),
  languageData: {
    closeBrackets: { brackets: ['[', '{', '"'] },
    indentOnInput: /^\s*[\}\]]$/,
  },
});

export function json(): LanguageSupport {
  return new LanguageSupport(jsonLanguage);
}

// The diagram editor of a diagram tab.

export interface DiagramEditorProps {
  path: string;
  onDone: () => void;
  onStatus: (text: string) => void;
  draft: string | null;
  onDraft: (xml: string | null) => void;
  onFocus: () => void;
  focusActive: boolean;
}

export function DiagramEditor(_props: DiagramEditorProps) {
  return null;
}

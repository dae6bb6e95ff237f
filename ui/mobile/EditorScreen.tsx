// The phone's editor screen for the open document. Not built yet: the phone
// editor replaces this body, keeping the name.
import { useMobileApp } from './appState';

export function MobileEditorScreen() {
  const app = useMobileApp();
  return <div className="m-editor">{app.state.document?.path ?? ''}</div>;
}

// Mounts the page: the workspace is made here, outside the error boundary, so an
// error page's "Try again" renders the same workspace again (its tabs, its unsaved
// text, its one set of timers) instead of a fresh one beside the old.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { RootErrorBoundary } from './RootErrorBoundary';
import { noteProfileAtStart } from '../settings/settingsHost';
import { Workspace } from './workspace';

export function startFrame(container: HTMLElement, given?: Workspace): { workspace: Workspace; unmount(): void } {
  // Whether this profile was used before, read before this run stores anything.
  noteProfileAtStart();
  const workspace = given ?? new Workspace();
  // The shell's answers to the start's questions are taken before the first render,
  // so the start-up finishes as that render is put in place.
  const root = createRoot(container);
  let unmounted = false;
  void workspace.startAnswers().then(() => {
    if (unmounted) return;
    root.render(
      <StrictMode>
        <RootErrorBoundary>
          <App workspace={workspace} />
        </RootErrorBoundary>
      </StrictMode>,
    );
  });
  return {
    workspace,
    unmount() {
      unmounted = true;
      root.unmount();
      workspace.dispose();
    },
  };
}

// Mounts the page: the workspace is made here, outside the error boundary, so an
// error page's "Try again" renders the same workspace again (its tabs, its unsaved
// text, its one set of timers) instead of a fresh one beside the old.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { RootErrorBoundary } from './RootErrorBoundary';
import { Workspace } from './workspace';

export function startFrame(container: HTMLElement, workspace = new Workspace()): { workspace: Workspace; unmount(): void } {
  const root = createRoot(container);
  root.render(
    <StrictMode>
      <RootErrorBoundary>
        <App workspace={workspace} />
      </RootErrorBoundary>
    </StrictMode>,
  );
  return {
    workspace,
    unmount() {
      root.unmount();
      workspace.dispose();
    },
  };
}

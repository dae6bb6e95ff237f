// Mounts the phone layout as the page's root, inside the root error boundary.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RootErrorBoundary } from '../workspace/RootErrorBoundary';
import { MobileApp } from './MobileApp';

export function startMobile(container: HTMLElement): { unmount(): void } {
  const root = createRoot(container);
  root.render(
    <StrictMode>
      <RootErrorBoundary>
        <MobileApp />
      </RootErrorBoundary>
    </StrictMode>,
  );
  return { unmount: () => root.unmount() };
}

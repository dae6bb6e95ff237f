// The Knowledge Base and Sync sections of Settings, registered at start; their code
// loads when one of them is first shown.
import { lazy, Suspense } from 'react';
import { registerSettingsSection } from '../settings/sections';

const KbSection = lazy(() => import('./SyncSections').then((m) => ({ default: m.KbSection })));
const SyncSection = lazy(() => import('./SyncSections').then((m) => ({ default: m.SyncSection })));

/** Adds both sections to Settings; answers their removal. */
export function registerSyncSections(): () => void {
  const offKb = registerSettingsSection({
    id: 'kb',
    render: (ctx) => (
      <Suspense fallback={null}>
        <KbSection ctx={ctx} />
      </Suspense>
    ),
  });
  const offSync = registerSettingsSection({
    id: 'sync',
    render: (ctx) => (
      <Suspense fallback={null}>
        <SyncSection ctx={ctx} />
      </Suspense>
    ),
  });
  return () => {
    offKb();
    offSync();
  };
}

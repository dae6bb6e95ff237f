// The Settings, About and welcome-tips dialogs. The frame renders the host once;
// the ribbon's buttons open the dialogs through the functions below.
import { lazy, Suspense, useCallback, useEffect, useState } from 'react';
import { loadCaptureSettings, saveCaptureSettings, type CaptureSettings } from '../capture/captureSettings';
import { writeRawPref } from '../workspace/prefs';
import { applyLook, readFontStack, readTheme, type FontStack, type Theme } from '../workspace/look';
import { appVersion } from './appVersion';
import { registerPlanSettingsSection } from '../plan/PlanSettingsSection';
import { registerBuiltInSections } from './basicSections';
import type { SectionId } from './sections';
import { noteReturningUser, tipsAtStart } from './tips';
import { TipsDialog } from './TipsDialog';
import { runDailyUpdateCheck } from './updates';
import './settings.css';

// Settings and About load when one is first shown. The tips stay in the first load:
// a new user's first screen shows them.
const AboutDialog = lazy(() => import('./AboutDialog').then((m) => ({ default: m.AboutDialog })));
const SettingsDialog = lazy(() => import('./SettingsDialog').then((m) => ({ default: m.SettingsDialog })));

type Shown =
  | { kind: 'settings'; section?: SectionId }
  | { kind: 'about' }
  | { kind: 'tips'; startId: string }
  | null;

let show: ((s: Shown) => void) | null = null;

/** Opens Settings, on the named section when one is given. */
export function openSettings(section?: string): void {
  show?.({ kind: 'settings', section: section as SectionId | undefined });
}

/** Opens the About dialog. */
export function openAbout(): void {
  show?.({ kind: 'about' });
}

/** Opens the tips, on the first one. */
export function openTips(): void {
  show?.({ kind: 'tips', startId: '' });
}

// Frame parts that follow the capture settings record (the tab bar, the capture
// shortcuts) hear of every change made here.
const settingsWatchers = new Set<(s: CaptureSettings) => void>();

export function onCaptureSettingsChange(fn: (s: CaptureSettings) => void): () => void {
  settingsWatchers.add(fn);
  return () => settingsWatchers.delete(fn);
}

/**
 * Notes whether this profile was used before. The frame calls it as the page starts,
 * before this run stores anything.
 */
export function noteProfileAtStart(): void {
  noteReturningUser();
}

/** The frame's theme and font, when it keeps them; the host keeps its own otherwise. */
export interface LookControl {
  theme: Theme;
  fontStack: FontStack;
  setTheme(theme: Theme): void;
  setFontStack(font: FontStack): void;
}

/** Where the dialogs are drawn; the frame renders it once. */
export function SettingsHost(props: { look?: LookControl }) {
  const [shown, setShown] = useState<Shown>(null);
  const [settings, setSettings] = useState<CaptureSettings>(loadCaptureSettings);
  const [ownTheme, setOwnTheme] = useState<Theme>(readTheme);
  const [ownFontStack, setOwnFontStack] = useState<FontStack>(readFontStack);
  const look = props.look;
  const theme = look ? look.theme : ownTheme;
  const fontStack = look ? look.fontStack : ownFontStack;

  useEffect(() => {
    registerBuiltInSections();
    registerPlanSettingsSection();
    const open = (s: Shown) => {
      if (s?.kind === 'settings') {
        // The record may have been changed elsewhere since the last time.
        setSettings(loadCaptureSettings());
        setOwnTheme(readTheme());
        setOwnFontStack(readFontStack());
      }
      setShown(s);
    };
    show = open;
    return () => {
      if (show === open) show = null;
    };
  }, []);

  // At the first showing: the welcome or what's-new tip, and the quiet update check.
  useEffect(() => {
    let live = true;
    void appVersion().then((version) => {
      if (!live || !version) return;
      const tip = tipsAtStart(version);
      if (tip) setShown((s) => s ?? { kind: 'tips', startId: tip });
    });
    void runDailyUpdateCheck();
    return () => {
      live = false;
    };
  }, []);

  const onChange = useCallback((next: CaptureSettings) => {
    saveCaptureSettings(next);
    setSettings(next);
    for (const w of settingsWatchers) w(next);
  }, []);

  const onThemeChange = useCallback(
    (t: Theme) => {
      if (look) return look.setTheme(t);
      writeRawPref('penrik.theme', t);
      setOwnTheme(t);
      applyLook(t, fontStack);
    },
    [look, fontStack],
  );

  const onFontStackChange = useCallback(
    (f: FontStack) => {
      if (look) return look.setFontStack(f);
      writeRawPref('penrik.fontStack', f);
      setOwnFontStack(f);
      applyLook(theme, f);
    },
    [look, theme],
  );

  const close = useCallback(() => setShown(null), []);

  if (!shown) return null;
  if (shown.kind === 'tips') return <TipsDialog startId={shown.startId} onClose={close} />;
  return (
    <Suspense fallback={null}>
      {shown.kind === 'about' ? (
        <AboutDialog onClose={close} />
      ) : (
        <SettingsDialog
          settings={settings}
          onChange={onChange}
          theme={theme}
          onThemeChange={onThemeChange}
          fontStack={fontStack}
          onFontStackChange={onFontStackChange}
          onClose={close}
          initialSection={shown.section}
        />
      )}
    </Suspense>
  );
}

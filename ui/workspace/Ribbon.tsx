// The narrow bar of icon buttons at the window's left edge.
import type { ReactNode } from 'react';
import { sidebarShortcutLabel } from './keys';

export interface RibbonProps {
  onSidebar(): void;
  onKnowledgeBase(): void;
  onOpen(): void;
  onOpenFromFiles?: () => void;
  onRecent(): void;
  onSettings(): void;
  onTips(): void;
  onAbout(): void;
  onFocusMode(): void;
  onFullscreen(): void;
  onTabLayout(): void;
  kbActive: boolean;
  updateAvailable: boolean;
  focusMode: boolean;
  fullscreen: boolean;
  tabLayout: 'single' | 'multi';
  sidebarOpen: boolean;
  showOpenFromFiles: boolean;
}

function RibbonButton(props: { label: string; title?: string; pressed?: boolean; onClick(): void; children: ReactNode }) {
  const pressed = props.pressed === true;
  return (
    <button
      type="button"
      className={pressed ? 'ribbon-button ribbon-button-active' : 'ribbon-button'}
      aria-label={props.label}
      title={props.title ?? props.label}
      aria-pressed={props.pressed === undefined ? undefined : pressed}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

const Icon = (props: { children: ReactNode }) => (
  <svg viewBox="0 0 20 20" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="1.5" aria-hidden="true">
    {props.children}
  </svg>
);

export function Ribbon(props: RibbonProps) {
  const multi = props.tabLayout === 'multi';
  const about = props.updateAvailable ? 'About Penrik, update available' : 'About Penrik';
  return (
    <aside className="ribbon" aria-label="Quick actions">
      <RibbonButton
        label="Toggle sidebar"
        title={`Toggle sidebar (${sidebarShortcutLabel()})`}
        pressed={props.sidebarOpen && !props.kbActive}
        onClick={props.onSidebar}
      >
        <Icon>
          <rect x="3" y="4" width="14" height="12" rx="1.5" />
          <path d="M8 4v12" />
        </Icon>
      </RibbonButton>
      <RibbonButton label="Knowledge Base" pressed={props.kbActive} onClick={props.onKnowledgeBase}>
        <Icon>
          <path d="M4 4.5h5a2 2 0 0 1 2 2V16a1.5 1.5 0 0 0-1.5-1.5H4z" />
          <path d="M16 4.5h-5" />
          <path d="M16 4.5v10h-5.5" />
        </Icon>
      </RibbonButton>
      <div className="ribbon-divider" />
      <RibbonButton label="Open file" title="Open file (Ctrl+O)" onClick={props.onOpen}>
        <Icon>
          <path d="M3 6h5l1.5 1.5H17V15H3z" />
        </Icon>
      </RibbonButton>
      {props.showOpenFromFiles && props.onOpenFromFiles ? (
        <RibbonButton label="Open folder from Files" onClick={props.onOpenFromFiles}>
          <Icon>
            <path d="M3 6h5l1.5 1.5H17V15H3z" />
            <path d="M10 9.5v4M8 11.5h4" />
          </Icon>
        </RibbonButton>
      ) : null}
      <RibbonButton label="Recent files" title="Recent files (Ctrl+R)" onClick={props.onRecent}>
        <Icon>
          <circle cx="10" cy="10" r="6.5" />
          <path d="M10 6.5V10l2.5 1.5" />
        </Icon>
      </RibbonButton>
      <div className="ribbon-spacer" />
      <RibbonButton
        label="Toggle tab layout"
        title={
          multi
            ? 'Tabs wrap onto more rows. Click to keep them on one row'
            : 'Tabs stay on one row. Click to wrap them onto more rows'
        }
        pressed={multi}
        onClick={props.onTabLayout}
      >
        <Icon>
          {multi ? (
            <>
              <rect x="3" y="5" width="4" height="3" />
              <rect x="8" y="5" width="4" height="3" />
              <rect x="13" y="5" width="4" height="3" />
              <rect x="3" y="11" width="4" height="3" />
              <rect x="8" y="11" width="4" height="3" />
            </>
          ) : (
            <>
              <rect x="3" y="8.5" width="4" height="3" />
              <rect x="8" y="8.5" width="4" height="3" />
              <rect x="13" y="8.5" width="4" height="3" />
            </>
          )}
        </Icon>
      </RibbonButton>
      <RibbonButton
        label="Toggle focus mode"
        title="Focus mode: hide everything but the note (Ctrl+Shift+F)"
        pressed={props.focusMode}
        onClick={props.onFocusMode}
      >
        <Icon>
          <circle cx="10" cy="10" r="2.5" />
          <path d="M3 7V3h4M13 3h4v4M17 13v4h-4M7 17H3v-4" />
        </Icon>
      </RibbonButton>
      <RibbonButton label="Toggle full screen" title="Full screen (F11)" pressed={props.fullscreen} onClick={props.onFullscreen}>
        <Icon>
          <path d="M3 8V3h5M12 3h5v5M17 12v5h-5M8 17H3v-5" />
        </Icon>
      </RibbonButton>
      <div className="ribbon-divider" />
      <RibbonButton label="Settings" onClick={props.onSettings}>
        <Icon>
          <circle cx="10" cy="10" r="2.5" />
          <path d="M10 2.5v2.5M10 15v2.5M2.5 10H5M15 10h2.5M4.7 4.7l1.8 1.8M13.5 13.5l1.8 1.8M4.7 15.3l1.8-1.8M13.5 6.5l1.8-1.8" />
        </Icon>
      </RibbonButton>
      <RibbonButton label="Tips" onClick={props.onTips}>
        <Icon>
          <path d="M7.5 14h5M8 16.5h4" />
          <path d="M10 3a4.5 4.5 0 0 0-2.5 8.2V12.5h5v-1.3A4.5 4.5 0 0 0 10 3z" />
        </Icon>
      </RibbonButton>
      <button
        type="button"
        className="ribbon-button"
        aria-label={about}
        title={props.updateAvailable ? 'About Penrik (update available)' : 'About Penrik'}
        onClick={props.onAbout}
      >
        <Icon>
          <circle cx="10" cy="10" r="6.5" />
          <path d="M10 9v4.5M10 6.5v.5" />
        </Icon>
        {props.updateAvailable ? <span className="ribbon-dot" /> : null}
      </button>
    </aside>
  );
}

// The phone's Settings tab: sync, appearance and more, with the fonts, trash and
// notices sub-pages. Built afresh each time the tab shows.
import { useCallback, useEffect, useState } from 'react';
import { appVersion } from '../settings/appVersion';
import { OpenSourceNotices } from '../settings/AboutDialog';
import { AUTO_SYNC_PACES, loadSyncSettings, saveSyncSettings } from '../sync/settings';
import { readFontStack, storeFontStack, type FontStack } from '../workspace/look';
import { confirmAsk } from '../workspace/prompt';
import type { TrashItem } from './appState';
import { readAppearance, storeAppearance, type Appearance } from './appearance';
import { deleteTrashItem, emptyTrash, listTrash, restoreTrashItem } from './fileLayer';
import { detectPlaceholderFonts, MobileFontsPage, type DetectedFonts } from './MobileFontsPage';
import { MobileSyncSection } from './MobileSyncSection';
import { MobileTrashPage } from './MobileTrashPage';
import { ShellIcon } from './shellIcons';
import { TextSizeControl } from './TextSizeControl';

export interface MobileSettingsPageProps {
  notesRoot: string;
  kbRoot: string;
  onChanged: () => void;
}

const PACE_LABELS: Record<number, string> = {
  60: '1 minute',
  300: '5 minutes',
  600: '10 minutes',
  1800: '30 minutes',
  3600: '1 hour',
};

const LOOKS: { value: Appearance; label: string }[] = [
  { value: 'auto', label: 'Auto' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
];

const FONTS: { value: FontStack; label: string }[] = [
  { value: 'system', label: 'System' },
  { value: 'inter', label: 'Inter' },
  { value: 'noto', label: 'Noto Serif' },
];

export const trashCountText = (n: number) => (n === 0 ? 'Empty' : `${n} item(s)`);

function Row(props: { icon: 'file-export' | 'trash' | 'file-text'; label: string; value?: string; onClick: () => void }) {
  return (
    <button type="button" className="m-row m-settings-row" onClick={props.onClick}>
      <ShellIcon name={props.icon} />
      <span className="m-row-text">{props.label}</span>
      {props.value !== undefined && <span className="m-row-value">{props.value}</span>}
      <ShellIcon name="chevron-right" />
    </button>
  );
}

export function MobileSettingsPage(props: MobileSettingsPageProps) {
  const { notesRoot, onChanged } = props;
  const [appearance, setAppearance] = useState<Appearance>(readAppearance);
  const [sub, setSub] = useState<'none' | 'fonts' | 'trash' | 'notices'>('none');
  const [fontStack, setFontStack] = useState<FontStack>(readFontStack);
  const [pace, setPace] = useState(() => loadSyncSettings().autoSyncSecs);
  const [version, setVersion] = useState('');
  const [trash, setTrash] = useState<TrashItem[]>([]);
  const [detected, setDetected] = useState<DetectedFonts>({ thai: null, code: null });

  const reloadTrash = useCallback(async () => setTrash(await listTrash(notesRoot)), [notesRoot]);

  useEffect(() => {
    let live = true;
    void listTrash(notesRoot).then((list) => live && setTrash(list));
    void appVersion().then((v) => live && setVersion(v ?? ''));
    setDetected(detectPlaceholderFonts());
    return () => {
      live = false;
    };
  }, [notesRoot]);

  const restore = async (item: TrashItem) => {
    try {
      await restoreTrashItem(notesRoot, item.trashedName);
    } catch {
      /* the list shows what is left */
    }
    await reloadTrash();
    onChanged();
  };
  const remove = async (item: TrashItem) => {
    const ok = await confirmAsk({
      title: `Permanently delete “${item.name}”?`,
      detail: "This can't be undone.",
      confirmLabel: 'Delete',
      danger: true,
    });
    if (!ok) return;
    try {
      await deleteTrashItem(notesRoot, item.trashedName);
    } catch {
      /* the list shows what is left */
    }
    await reloadTrash();
  };
  const empty = async () => {
    if (trash.length === 0) return;
    const ok = await confirmAsk({
      title: `Permanently delete all ${trash.length} item(s) in Trash?`,
      detail: "This can't be undone.",
      confirmLabel: 'Empty Trash',
      danger: true,
    });
    if (!ok) return;
    try {
      await emptyTrash(notesRoot);
    } catch {
      /* the list shows what is left */
    }
    await reloadTrash();
  };

  if (sub === 'fonts') return <MobileFontsPage detected={detected} onBack={() => setSub('none')} />;
  if (sub === 'trash') {
    return (
      <MobileTrashPage
        trash={trash}
        onBack={() => setSub('none')}
        onRestore={(item) => void restore(item)}
        onDelete={(item) => void remove(item)}
        onEmpty={() => void empty()}
      />
    );
  }
  if (sub === 'notices') {
    return (
      <div className="m-subpage m-notices">
        <div className="m-topbar">
          <button type="button" className="m-back" aria-label="Back" onClick={() => setSub('none')}>
            <ShellIcon name="chevron-left" />
          </button>
          <h1>Open-source notices</h1>
        </div>
        <OpenSourceNotices />
      </div>
    );
  }

  const choosePace = (secs: number) => {
    setPace(secs);
    saveSyncSettings({ ...loadSyncSettings(), autoSyncSecs: secs });
  };

  return (
    <div className="m-settings">
      <header className="m-header">
        <h1 className="m-title">Settings</h1>
      </header>
      <section className="m-group">
        <h2>
          Sync <span className="m-pill">Beta</span>
        </h2>
        <MobileSyncSection kbRoot={props.kbRoot} onSynced={onChanged} />
        <div className="m-card">
          <label className="m-field">
            <span className="m-field-label">Auto-sync at most every</span>
            <select value={pace} onChange={(e) => choosePace(Number(e.target.value))}>
              {AUTO_SYNC_PACES.map((p) => (
                <option key={p} value={p}>
                  {PACE_LABELS[p]}
                </option>
              ))}
            </select>
          </label>
        </div>
      </section>
      <section className="m-group">
        <h2>Appearance</h2>
        <div className="m-card">
          <div className="m-field">
            <span className="m-field-label">Look</span>
            <div className="m-segmented" role="radiogroup" aria-label="Light or dark">
              {LOOKS.map((l) => (
                <button
                  key={l.value}
                  type="button"
                  role="radio"
                  aria-checked={appearance === l.value}
                  className={appearance === l.value ? 'active' : ''}
                  onClick={() => {
                    setAppearance(l.value);
                    storeAppearance(l.value);
                  }}
                >
                  {l.label}
                </button>
              ))}
            </div>
          </div>
          <label className="m-field">
            <span className="m-field-label">Font</span>
            <select
              value={fontStack}
              onChange={(e) => {
                const v = e.target.value as FontStack;
                setFontStack(v);
                storeFontStack(v);
              }}
            >
              {FONTS.map((f) => (
                <option key={f.value} value={f.value}>
                  {f.label}
                </option>
              ))}
            </select>
          </label>
          <TextSizeControl />
        </div>
        <p className="m-hint">Editor text only. Pinch with two fingers in a note to zoom too.</p>
      </section>
      <section className="m-group">
        <h2>More</h2>
        <div className="m-card">
          <Row icon="file-export" label="Word and PDF fonts" onClick={() => setSub('fonts')} />
          <Row icon="trash" label="Trash" value={trashCountText(trash.length)} onClick={() => setSub('trash')} />
        </div>
        <p className="m-hint">Deleted files land here (kept on this device, not synced).</p>
        <div className="m-card">
          <div className="m-field">
            <span className="m-field-label">Version</span>
            <span className="m-row-value">{version || 'unknown'}</span>
          </div>
        </div>
        <p className="m-hint">Quote this when you report a problem. It says which build you are on.</p>
        <div className="m-card">
          <Row icon="file-text" label="Open-source notices" onClick={() => setSub('notices')} />
        </div>
        <p className="m-hint">
          Penrik is built with open-source software, including the draw.io viewer for diagrams (Apache License 2.0).
        </p>
      </section>
    </div>
  );
}

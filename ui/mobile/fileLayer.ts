// The phone layout's file layer: every file, folder, platform and launch
// request of the phone pages goes through here, routed by the kind of path.
// Paths of external folders ("penrik-vault://…") go to the external-folder
// commands, every other path to the mobile workspace, trash and document
// commands. Outside the program, with "penrik.mobileMock" on, the layer
// answers from fixed samples so the layout can be looked at in a browser.
//
// Native paths are split and joined at "/" only: a backslash is an ordinary
// character of a file name on this system.
import { invoke, inShell, listen } from '../shell/invoke';
import { readRawPref, writeRawPref } from '../workspace/prefs';
import type { DirEntryInfo, MobileRoots, TrashItem } from './appState';
import { isExtPath, makeExtPath, parseExtPath, type ExternalFolderRef, type ExtVaultEntry } from './external';

export const FORCE_MOBILE_KEY = 'penrik.forceMobile';
export const MOBILE_MOCK_KEY = 'penrik.mobileMock';
export const EXT_VAULTS_KEY = 'penrik.mobile.extVaults';

export type AppPlatform = 'ios' | 'android' | 'desktop';

// ---- preview samples -------------------------------------------------------

const HOUR_MS = 3_600_000;
const loadedAt = Date.now();

export const PREVIEW_ROOTS: MobileRoots = Object.freeze({ notesRoot: '/mock/notes', kbRoot: '/mock/knowledge' });

const previewRow = (name: string, isDir: boolean, isPlan: boolean, hours: number): DirEntryInfo =>
  Object.freeze({ name, path: `/mock/notes/${name}`, isDir, isPlan, mtimeMs: loadedAt - hours * HOUR_MS });

export const PREVIEW_LISTING: readonly DirEntryInfo[] = Object.freeze([
  previewRow('work', true, false, 3),
  previewRow('roadmap.md', false, true, 2),
  previewRow('meeting-notes.md', false, false, 26),
  previewRow('ideas.md', false, false, 144),
  previewRow('config.json', false, false, 288),
  previewRow('approval.drawio', false, false, 30),
]);

const PREVIEW_DIAGRAM = `<mxfile host="penrik-preview">
  <diagram id="approval" name="ขั้นตอนอนุมัติ">
    <mxGraphModel dx="800" dy="600" grid="1" gridSize="10" page="1" pageWidth="827" pageHeight="1169">
      <root>
        <mxCell id="0" />
        <mxCell id="1" parent="0" />
        <mxCell id="req" value="รับคำขอ" style="rounded=1;whiteSpace=wrap;html=1;" vertex="1" parent="1">
          <mxGeometry x="40" y="60" width="120" height="50" as="geometry" />
        </mxCell>
        <mxCell id="check" value="ตรวจเอกสาร&lt;br&gt;ครบไหม" style="rhombus;whiteSpace=wrap;html=1;" vertex="1" parent="1">
          <mxGeometry x="220" y="35" width="140" height="100" as="geometry" />
        </mxCell>
        <mxCell id="ok" value="อนุมัติ" style="rounded=1;whiteSpace=wrap;html=1;" vertex="1" parent="1">
          <mxGeometry x="430" y="60" width="120" height="50" as="geometry" />
        </mxCell>
        <mxCell id="more" value="ขอเอกสารเพิ่ม" style="rounded=1;whiteSpace=wrap;html=1;" vertex="1" parent="1">
          <mxGeometry x="230" y="200" width="120" height="50" as="geometry" />
        </mxCell>
        <mxCell id="e1" style="endArrow=classic;html=1;" edge="1" parent="1" source="req" target="check">
          <mxGeometry relative="1" as="geometry" />
        </mxCell>
        <mxCell id="e2" value="ครบ" style="endArrow=classic;html=1;" edge="1" parent="1" source="check" target="ok">
          <mxGeometry relative="1" as="geometry" />
        </mxCell>
        <mxCell id="e3" value="ไม่ครบ" style="endArrow=classic;html=1;" edge="1" parent="1" source="check" target="more">
          <mxGeometry relative="1" as="geometry" />
        </mxCell>
      </root>
    </mxGraphModel>
  </diagram>
  <diagram id="system" name="ระบบ">
    <mxGraphModel dx="800" dy="600" grid="1" gridSize="10" page="1" pageWidth="827" pageHeight="1169">
      <root>
        <mxCell id="0" />
        <mxCell id="1" parent="0" />
        <mxCell id="fn" value="Lambda" style="sketch=0;outlineConnect=0;fillColor=#ED7100;strokeColor=#ffffff;shape=mxgraph.aws4.resourceIcon;resIcon=mxgraph.aws4.lambda;verticalLabelPosition=bottom;verticalAlign=top;html=1;" vertex="1" parent="1">
          <mxGeometry x="60" y="60" width="78" height="78" as="geometry" />
        </mxCell>
        <mxCell id="db" value="ฐานข้อมูล" style="shape=cylinder3;whiteSpace=wrap;html=1;boundedLbl=1;size=15;" vertex="1" parent="1">
          <mxGeometry x="260" y="50" width="90" height="100" as="geometry" />
        </mxCell>
        <mxCell id="e4" style="endArrow=classic;html=1;" edge="1" parent="1" source="fn" target="db">
          <mxGeometry relative="1" as="geometry" />
        </mxCell>
      </root>
    </mxGraphModel>
  </diagram>
</mxfile>
`;

/** The preview's text of a file: a two-page diagram for ".drawio", else a small note. */
export function previewContent(path: string): string {
  if (path.endsWith('.drawio')) return PREVIEW_DIAGRAM;
  const name = path.split(/[\\/]/).pop() ?? path;
  return `# ${name}\n\nMock content for browser preview.\n\n- item one\n- item two\n`;
}

// ---- layout and platform ---------------------------------------------------

/** Chosen once by the page's root: the stored switch, else the user agent. */
export function isMobileLayout(): boolean {
  const forced = readRawPref(FORCE_MOBILE_KEY);
  if (forced === 'true') return true;
  if (forced === 'false') return false;
  const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  return /iphone|ipad|ipod|android/i.test(agent);
}

/** The browser preview: only outside the program, and only when switched on. */
export function mobileMockActive(): boolean {
  if (inShell()) return false;
  return readRawPref(MOBILE_MOCK_KEY) === 'true';
}

let settledPlatform: AppPlatform | null = null;

export async function appPlatform(): Promise<AppPlatform> {
  if (settledPlatform) return settledPlatform;
  let answer: AppPlatform = 'desktop';
  try {
    const v = await invoke<unknown>('app_platform');
    if (v === 'ios' || v === 'android') answer = v;
  } catch {
    /* no program, or a refusal: a desktop */
  }
  settledPlatform = answer;
  return answer;
}

/** Forgets the settled platform (tests only). */
export function resetPlatformForTests(): void {
  settledPlatform = null;
}

export async function takePendingOpens(): Promise<string[]> {
  if (mobileMockActive()) return [];
  try {
    const list = await invoke<unknown>('take_pending_open');
    return Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string') : [];
  } catch {
    return [];
  }
}

export async function onOpenFileRequest(handler: (path: string) => void): Promise<() => void> {
  if (mobileMockActive()) return () => {};
  try {
    return await listen<unknown>('open-file-request', (path) => {
      if (typeof path === 'string') handler(path);
    });
  } catch {
    return () => {};
  }
}

export async function loadMobileRoots(): Promise<MobileRoots> {
  if (mobileMockActive()) return PREVIEW_ROOTS;
  return invoke<MobileRoots>('mobile_roots');
}

// ---- external folders ------------------------------------------------------

export function loadExternalFolders(): ExternalFolderRef[] {
  const raw = readRawPref(EXT_VAULTS_KEY);
  if (raw === null) return [];
  try {
    const list: unknown = JSON.parse(raw);
    if (!Array.isArray(list)) return [];
    return list.filter(
      (f): f is ExternalFolderRef =>
        typeof f === 'object' && f !== null && typeof f.bookmarkId === 'string' && f.bookmarkId !== '',
    );
  } catch {
    return [];
  }
}

export function saveExternalFolders(list: ExternalFolderRef[]): void {
  writeRawPref(EXT_VAULTS_KEY, JSON.stringify(list));
}

export async function pickExternalFolder(): Promise<ExternalFolderRef | null> {
  if (mobileMockActive()) return null;
  return invoke<ExternalFolderRef | null>('ext_vault_pick');
}

export async function forgetExternalFolder(bookmarkId: string): Promise<void> {
  if (mobileMockActive()) return;
  await invoke('ext_vault_forget', { bookmarkId });
}

// ---- listing and trash -----------------------------------------------------

export async function listFolder(folder: string): Promise<DirEntryInfo[]> {
  if (!folder) return [];
  if (mobileMockActive()) return folder === PREVIEW_ROOTS.notesRoot ? PREVIEW_LISTING.map((e) => ({ ...e })) : [];
  try {
    if (isExtPath(folder)) {
      const { bookmarkId, relPath } = parseExtPath(folder);
      const list = await invoke<ExtVaultEntry[]>('ext_vault_list', { bookmarkId, relDir: relPath });
      if (!Array.isArray(list)) return [];
      return list.map((e) => ({ ...e, path: makeExtPath(bookmarkId, e.path) }));
    }
    const list = await invoke<DirEntryInfo[]>('mobile_list_dir', { dir: folder });
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

/** Moves an item into the trash of the root being browsed; answers its name there. */
export async function trashItemAt(root: string, path: string): Promise<string> {
  if (mobileMockActive()) return lastSegment(path);
  if (isExtPath(path)) {
    const { bookmarkId, relPath } = parseExtPath(path);
    return invoke<string>('ext_vault_trash', { bookmarkId, relPath });
  }
  return invoke<string>('mobile_trash', { root, path });
}

export async function listTrash(root: string): Promise<TrashItem[]> {
  if (mobileMockActive()) return [];
  try {
    const list = isExtPath(root)
      ? await invoke<unknown>('ext_vault_list_trash', { bookmarkId: parseExtPath(root).bookmarkId })
      : await invoke<unknown>('mobile_list_trash', { root });
    return Array.isArray(list) ? (list as TrashItem[]) : [];
  } catch {
    return [];
  }
}

export async function restoreTrashItem(root: string, trashedName: string): Promise<void> {
  if (isExtPath(root)) {
    await invoke('ext_vault_restore_trash', { bookmarkId: parseExtPath(root).bookmarkId, trashedName });
  } else {
    await invoke('mobile_restore_trash', { root, trashedName });
  }
}

export async function deleteTrashItem(root: string, trashedName: string): Promise<void> {
  if (mobileMockActive()) return;
  if (isExtPath(root)) {
    await invoke('ext_vault_delete_trash', { bookmarkId: parseExtPath(root).bookmarkId, trashedName });
  } else {
    await invoke('mobile_delete_trash', { root, trashedName });
  }
}

export async function emptyTrash(root: string): Promise<void> {
  if (isExtPath(root)) {
    await invoke('ext_vault_empty_trash', { bookmarkId: parseExtPath(root).bookmarkId });
  } else {
    await invoke('mobile_empty_trash', { root });
  }
}

// ---- documents -------------------------------------------------------------

export async function readDocumentText(path: string): Promise<string> {
  if (mobileMockActive()) return previewContent(path);
  if (isExtPath(path)) {
    const { bookmarkId, relPath } = parseExtPath(path);
    return invoke<string>('ext_vault_read', { bookmarkId, relPath });
  }
  return invoke<string>('read_text_file', { path });
}

/** Replaces the whole file (through a temporary file on this system). */
export async function writeDocumentText(path: string, text: string): Promise<void> {
  if (mobileMockActive()) return;
  if (isExtPath(path)) {
    const { bookmarkId, relPath } = parseExtPath(path);
    await invoke('ext_vault_write', { bookmarkId, relPath, content: text });
    return;
  }
  await invoke('write_text_file', { path, content: text, atomic: true });
}

/** A name typed by the user, without the characters no file name may hold here or on a phone. */
export function cleanItemName(name: string, fallback: string): string {
  const cleaned = name.replace(/[\\/:*?"<>|]/g, '').trim();
  return cleaned === '' ? fallback : cleaned;
}

/** The folder path and a name joined by one "/". */
export function joinChild(folder: string, name: string): string {
  return `${folder.replace(/\/+$/, '')}/${name}`;
}

/** The last "/"-separated segment of a path, trailing slashes ignored. */
export function lastSegment(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

/** Creates an empty file; a taken name is refused, never replaced. Answers the path. */
export async function createNoteFile(folder: string, name: string, ext = 'md'): Promise<string> {
  const path = joinChild(folder, `${cleanItemName(name, 'Untitled')}.${ext}`);
  if (mobileMockActive()) return path;
  if (isExtPath(path)) {
    const { bookmarkId, relPath } = parseExtPath(path);
    await invoke('ext_vault_create', { bookmarkId, relPath, content: '' });
  } else {
    await invoke('file_create', { path, content: '' });
  }
  return path;
}

export async function createFolderIn(folder: string, name: string): Promise<string> {
  const path = joinChild(folder, cleanItemName(name, 'New folder'));
  if (mobileMockActive()) return path;
  if (isExtPath(path)) {
    const { bookmarkId, relPath } = parseExtPath(path);
    await invoke('ext_vault_mkdir', { bookmarkId, relDir: relPath });
  } else {
    await invoke('folder_create', { path });
  }
  return path;
}

// The welcome tips, and the rule that decides which tip, if any, opens at start.
import { PREF_PREFIX, readStringPref, writeStringPref } from '../workspace/prefs';

export type TipIcon =
  | 'welcome'
  | 'folder'
  | 'paste'
  | 'views'
  | 'export'
  | 'capture'
  | 'diagram'
  | 'table'
  | 'outline'
  | 'plan'
  | 'email'
  | 'keyboard'
  | 'sync';

/** A piece of a paragraph: text, or a bit of code. */
export type TipText = string | { code: string };

export interface Tip {
  id: string;
  icon: TipIcon;
  title: string;
  body: TipText[][];
  keys?: string[];
  image?: string;
  imageAlt?: string;
}

function isMac(): boolean {
  return typeof navigator !== 'undefined' && navigator.userAgent.includes('Mac');
}

/** The key names of this platform. */
export function keyNames(mac: boolean = isMac()): { ctrl: string; alt: string } {
  return mac ? { ctrl: '⌘', alt: '⌥' } : { ctrl: 'Ctrl', alt: 'Alt' };
}

export function buildTips(mac: boolean = isMac()): Tip[] {
  const { ctrl, alt } = keyNames(mac);
  return [
    {
      id: 'welcome',
      icon: 'welcome',
      title: 'Welcome to Penrik',
      body: [
        [
          'Penrik opens Markdown files where they already are, shows them as a real document while you type, and turns them into PDF or Word when you need to send them.',
        ],
        ['Use Next to see what it can do. These tips are always one click away under the lightbulb on the left.'],
      ],
      image: '/tips/welcome.webp',
      imageAlt: 'The Penrik window with a note open. The Tips lightbulb on the left is outlined.',
    },
    {
      id: 'open',
      icon: 'folder',
      title: 'Open files where they are',
      keys: [ctrl, 'O'],
      body: [
        [
          'Double-click a .md file to open it, or use the Open file button on the left. Nothing needs to be imported or moved first.',
        ],
        ['To work across a whole project, use Open Folder: the sidebar then lists its files.'],
      ],
      image: '/tips/open.webp',
      imageAlt: 'The Open file button on the left and the Open Folder button in the sidebar, outlined.',
    },
    {
      id: 'paste',
      icon: 'paste',
      title: 'Paste straight from your AI chat',
      keys: [ctrl, 'V'],
      body: [
        [
          'Copy an answer from ChatGPT, Claude or a web page and paste it here. Headings, lists, tables and links come across as clean Markdown.',
        ],
      ],
      image: '/tips/paste.webp',
      imageAlt: 'A pasted answer shown as a heading, a numbered list and a table.',
    },
    {
      id: 'views',
      icon: 'views',
      title: 'Live, Source and Reading',
      body: [
        [
          'Live shows the finished document as you type. Source shows the plain Markdown. Reading hides the editing marks for a clean read.',
        ],
        ['Switch between them at the bottom right.'],
      ],
      image: '/tips/views.webp',
      imageAlt: 'The Live, Source and Reading buttons at the bottom right, outlined.',
    },
    {
      id: 'export',
      icon: 'export',
      title: 'Send it as PDF or Word',
      body: [
        ['Use the export button at the top left of the editor for a PDF or a Word file that anyone can open.'],
        ['To choose the fonts, go to Settings, then Export.'],
      ],
      image: '/tips/export.webp',
      imageAlt: 'The export button at the top left, open on Print, PDF, Word and Markdown.',
    },
    {
      id: 'capture',
      icon: 'capture',
      title: 'Capture from anywhere',
      keys: [ctrl, alt, 'N'],
      body: [
        [
          'Copy some text in any app and press the capture shortcut: it lands in a new note, without leaving the window you are in.',
        ],
        [
          `${ctrl}+${alt}+L adds it to the end of the note you have open instead. Both shortcuts can be changed in Settings.`,
        ],
      ],
      image: '/tips/capture.webp',
      imageAlt: 'Settings, Quick Capture, with the two shortcuts outlined.',
    },
    {
      id: 'diagrams',
      icon: 'diagram',
      title: 'Diagrams that draw themselves',
      body: [
        ['Write a Mermaid diagram in a ', { code: '```mermaid' }, ' block and it is drawn as you type.'],
        ['Click Zoom on a diagram, or double-click a picture, to see it full-window.'],
      ],
      image: '/tips/diagrams.webp',
      imageAlt: 'A flowchart drawn from a mermaid block, with a Zoom button.',
    },
    {
      id: 'tables',
      icon: 'table',
      title: 'Edit tables in place',
      body: [
        [
          'Click into a table cell and type. The arrow keys move between cells, and a cell can hold line breaks and pictures.',
        ],
      ],
      image: '/tips/tables.webp',
      imageAlt: 'A table of names, roles and rooms shown as a real table.',
    },
    {
      id: 'outline',
      icon: 'outline',
      title: 'Find your way in long documents',
      body: [['Open the Outline to see every heading, and click one to jump to it.']],
      image: '/tips/outline.webp',
      imageAlt: 'The Outline panel listing the headings of a note. The Outline button is outlined.',
    },
    {
      id: 'plan',
      icon: 'plan',
      title: 'Plans and Gantt charts',
      body: [
        [
          "A plan is a table of tasks in a .md file, with a Gantt chart beside it. Drag to change dates and set your team's holidays.",
        ],
        ['The file stays plain Markdown, so it opens anywhere.'],
      ],
      image: '/tips/plan.webp',
      imageAlt: 'A plan: the task table on the left and its Gantt chart on the right.',
    },
    {
      id: 'email',
      icon: 'email',
      title: 'Open email files',
      body: [
        [
          'Open .eml and Outlook .msg files to read them safely: pictures from the web stay blocked until you press Show web image.',
        ],
        ['Save the attachments, or press Convert to note to make a note you can edit.'],
      ],
      image: '/tips/email.webp',
      imageAlt: 'An email open in Penrik, with its attachments listed. Show web image and Convert to note are outlined.',
    },
    {
      id: 'shortcuts',
      icon: 'keyboard',
      title: 'A few shortcuts',
      body: [
        [`${ctrl}+T new note, ${ctrl}+S save, ${ctrl}+F find, ${ctrl}+B bold, ${ctrl}+I italic.`],
        [`${ctrl}+Shift+E shows or hides the sidebar, F11 goes full screen.`],
      ],
    },
    {
      id: 'sync',
      icon: 'sync',
      title: 'Sync your Knowledge Base (Beta)',
      body: [
        [
          'Settings, then Sync, keeps your Knowledge Base the same on every device, through your own Google Drive or a folder you already sync. Your files never go through us.',
        ],
        ['Sync covers the Knowledge Base only. Other files stay where you saved them.'],
      ],
      image: '/tips/sync.webp',
      imageAlt: 'Settings, Sync, with the choice of Google Drive, a synced folder or Off outlined.',
    },
  ];
}

// Pictures come from scripts/tip-pictures.mjs; a tip without one shows its icon large.
export const TIPS: readonly Tip[] = buildTips();

export const FIRST_RUN_TIP = 'welcome';

/** Versions that bring a tip to users who update across them. */
export const WHATS_NEW: Readonly<Record<string, string>> = {};

export const TIPS_VERSION_PREF = 'tips.lastVersion';

function versionParts(v: string): number[] {
  return v.split('.').map((p) => {
    const n = Number.parseInt(p, 10);
    return Number.isFinite(n) ? n : 0;
  });
}

export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const x = versionParts(a);
  const y = versionParts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

export function pickWhatsNew(
  from: string,
  to: string,
  map: Readonly<Record<string, string>> = WHATS_NEW,
): string | null {
  let best: string | null = null;
  for (const v of Object.keys(map)) {
    if (compareVersions(v, from) > 0 && compareVersions(v, to) <= 0 && (best === null || compareVersions(v, best) > 0)) {
      best = v;
    }
  }
  if (best === null) return null;
  const id = map[best];
  return TIPS.some((t) => t.id === id) ? id : null;
}

/** True when the storage holds settings of this program other than the tips' own. */
export function hasOtherSettings(storage: Pick<Storage, 'length' | 'key'> | undefined): boolean {
  try {
    if (!storage) return false;
    for (let i = 0; i < storage.length; i++) {
      const k = storage.key(i);
      if (k && k.startsWith(PREF_PREFIX) && !k.startsWith(`${PREF_PREFIX}tips.`)) return true;
    }
    return false;
  } catch {
    return false;
  }
}

let returning: boolean | null = null;

/**
 * Decides once, before this start writes anything, whether the profile was used
 * before. The frame calls it as the page starts.
 */
export function noteReturningUser(): boolean {
  if (returning === null) {
    let storage: Storage | undefined;
    try {
      storage = window.localStorage;
    } catch {
      storage = undefined;
    }
    returning = hasOtherSettings(storage);
  }
  return returning;
}

/** The tip to show at start for the running version, or null; stores the version first. */
export function tipsAtStart(
  version: string,
  returningUser: boolean = noteReturningUser(),
  map: Readonly<Record<string, string>> = WHATS_NEW,
): string | null {
  const stored = readStringPref(TIPS_VERSION_PREF, '');
  writeStringPref(TIPS_VERSION_PREF, version);
  if (stored === version) return null;
  if (stored) return pickWhatsNew(stored, version, map);
  return returningUser ? pickWhatsNew('0', version, map) : FIRST_RUN_TIP;
}

// Line icons of the tips, drawn with the text colour.
import type { TipIcon } from './tips';
import { LineIcon } from '../workspace/LineIcon';

const PATHS: Record<TipIcon, string> = {
  welcome: 'M9 18h6M10 21h4M12 3a6 6 0 0 0-4 10.5c.7.7 1 1.5 1 2.5h6c0-1 .3-1.8 1-2.5A6 6 0 0 0 12 3z',
  folder: 'M3 6h6l2 2h10v11H3z',
  paste: 'M9 4h6v3H9zM7 5H5v16h14V5h-2M8 12h8M8 16h6',
  views: 'M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z',
  export: 'M12 3v12M7 8l5-5 5 5M4 15v6h16v-6',
  capture: 'M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4M9 12h6M12 9v6',
  diagram: 'M4 4h6v5H4zM14 15h6v5h-6zM7 9v4h10v2',
  table: 'M3 5h18v14H3zM3 10h18M3 15h18M9 5v14M15 5v14',
  outline: 'M4 6h16M8 11h12M8 16h12M4 11h1M4 16h1',
  plan: 'M4 5h8v3H4zM8 10.5h9v3H8zM12 16h8v3h-8z',
  email: 'M3 6h18v12H3zM3 6l9 7 9-7',
  keyboard: 'M2 7h20v11H2zM6 11h1M10 11h1M14 11h1M18 11h1M7 15h10',
  sync: 'M4 12a8 8 0 0 1 14-5l2 2M20 4v5h-5M20 12a8 8 0 0 1-14 5l-2-2M4 20v-5h5',
};

const GENERIC = 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 8v5M12 16v.5';

export function TipIconView(props: { icon: TipIcon; size?: number; className?: string }) {
  return (
    <LineIcon className={props.className ?? 'tip-icon'} size={props.size ?? 20} strokeWidth={1.6}>
      <path d={PATHS[props.icon] ?? GENERIC} />
    </LineIcon>
  );
}

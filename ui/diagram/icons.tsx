// The few outline icons of the diagram toolbar and panels, drawn inline.
import type { ReactNode } from 'react';
import { LineIcon } from '../workspace/LineIcon';

const PATHS: Record<string, ReactNode> = {
  eye: (
    <>
      <path d="M10 12a2 2 0 1 0 4 0a2 2 0 1 0 -4 0" />
      <path d="M21 12c-2.4 4 -5.4 6 -9 6c-3.6 0 -6.6 -2 -9 -6c2.4 -4 5.4 -6 9 -6c3.6 0 6.6 2 9 6" />
    </>
  ),
  maximize: <path d="M4 8v-2a2 2 0 0 1 2 -2h2M4 16v2a2 2 0 0 0 2 2h2M16 4h2a2 2 0 0 1 2 2v2M16 20h2a2 2 0 0 0 2 -2v-2" />,
  present: (
    <>
      <path d="M3 4h18M4 4v10a2 2 0 0 0 2 2h12a2 2 0 0 0 2 -2v-10M12 16v4M9 20h6" />
      <path d="M10 8l4 2l-4 2z" />
    </>
  ),
  focus: <path d="M4 8v-2a2 2 0 0 1 2 -2h2M4 16v2a2 2 0 0 0 2 2h2M16 4h2a2 2 0 0 1 2 2v2M16 20h2a2 2 0 0 0 2 -2v-2M12 12h.01" />,
  alert: (
    <>
      <path d="M12 9v4M12 17h.01" />
      <path d="M10.363 3.591l-8.106 13.534a1.914 1.914 0 0 0 1.636 2.871h16.214a1.914 1.914 0 0 0 1.636 -2.87l-8.106 -13.536a1.914 1.914 0 0 0 -3.274 0z" />
    </>
  ),
  pencil: <path d="M4 20h4l10.5 -10.5a2.828 2.828 0 1 0 -4 -4l-10.5 10.5v4M13.5 6.5l4 4" />,
};

export type IconName = keyof typeof PATHS;

export function Icon(props: { name: IconName; size?: number }) {
  return (
    <LineIcon className="diagram-icon" size={props.size ?? 16}>
      {PATHS[props.name]}
    </LineIcon>
  );
}

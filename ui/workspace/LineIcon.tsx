// The frame every inline line icon of the page is drawn in: a 24-unit square whose
// paths are stroked with the text colour, hidden from assistive technology (the
// button or label around it names it).
import type { ReactNode } from 'react';

export interface LineIconProps {
  size: number;
  className?: string;
  strokeWidth?: number;
  children: ReactNode;
}

export function LineIcon(props: LineIconProps) {
  return (
    <svg
      className={props.className}
      width={props.size}
      height={props.size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={props.strokeWidth ?? 2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {props.children}
    </svg>
  );
}

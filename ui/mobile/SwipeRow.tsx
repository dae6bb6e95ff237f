// A list row that a horizontal swipe slides open: Delete behind the right
// edge, an optional second action behind the left. Not built yet: the phone
// shell replaces this body, keeping the properties.
import type { ReactNode } from 'react';

export type SwipeSide = 'left' | 'right' | 'none';

export interface SwipeRowProps {
  reveal: SwipeSide;
  onReveal: (side: SwipeSide) => void;
  onOpen: () => void;
  onDelete: () => void;
  onSecondary?: () => void;
  secondaryIcon?: ReactNode;
  secondaryLabel?: string;
  frontClassName?: string;
  children?: ReactNode;
}

export function SwipeRow(props: SwipeRowProps) {
  return (
    <div className={props.frontClassName} onClick={props.onOpen}>
      {props.children}
    </div>
  );
}

import { useLayoutEffect, type RefObject } from 'react';

// Brings a form or editor that a button just opened into view, clear of the navigation pill
// (its scroll margins in the style sheet keep that room).
export function useRevealOnOpen(target: RefObject<HTMLElement | null>, open: boolean): void {
  useLayoutEffect(() => {
    if (open) target.current?.scrollIntoView?.({ block: 'nearest' });
  }, [open, target]);
}

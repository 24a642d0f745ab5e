import { useCallback, useRef } from 'react';

// For loads that may overlap: each call starts a new load and returns its check, which stays
// true only while no newer load has started, so an older answer never replaces a newer one.
export function useLatest(): () => () => boolean {
  const generation = useRef(0);
  return useCallback(() => {
    const mine = ++generation.current;
    return () => mine === generation.current;
  }, []);
}

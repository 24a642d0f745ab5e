import { useCallback, useRef, useState } from 'react';

// The text a companion list shows instead of its rows, and the setter everything goes through
// that shows or clears it. A load that clears a shown text turns the placeholders on until its
// outcome: until then the list is not known, least of all empty.
export function useListError(setLoading: (loading: boolean) => void): [string, (text: string) => void] {
  const [error, setError] = useState('');
  const shown = useRef('');
  const showError = useCallback(
    (text: string) => {
      if (shown.current && !text) setLoading(true);
      shown.current = text;
      setError(text);
    },
    [setLoading],
  );
  return [error, showError];
}

import { useEffect, useRef } from 'react';
import { listen, type UnlistenFn } from './host/core';

// Runs `subscribe` for the life of the view (again when `key` changes); a subscription that
// resolves after unmount is undone at once.
export function useSubscription(subscribe: () => Promise<UnlistenFn>, key: unknown = null): void {
  const latest = useRef(subscribe);
  latest.current = subscribe;
  useEffect(() => {
    let stop: UnlistenFn | null = null;
    let live = true;
    latest.current().then(
      (unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      },
      () => undefined,
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [key]);
}

// Calls the latest `handler` with each payload of a native or page event.
export function useHostEvent<T>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useSubscription(() => listen<T>(event, (e) => latest.current(e.payload)), event);
}

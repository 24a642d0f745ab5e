import { StrictMode, useEffect, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { reportReady } from './host/core';
import { followPageVisibility } from './pageVisibility';
import { applyDrawingTag, applyPlatformTag } from './platform';
import './page.css';

export interface BootOptions {
  // Settles once the page shows what it shows first (the pet: its character's first frame).
  shown?: Promise<unknown>;
}

// Runs after every effect below it, so the page's listeners are in place.
function Mounted({ shown, children }: { shown?: Promise<unknown>; children: ReactNode }) {
  useEffect(() => {
    const ready = () => reportReady();
    void (shown ?? Promise.resolve()).then(ready, ready);
  }, [shown]);
  return children;
}

// Every page starts the same way: the platform and drawing tags and the visibility mark first, then the
// view in strict mode in the one root element.
export function bootPage(view: ReactNode, options: BootOptions = {}): void {
  applyPlatformTag();
  applyDrawingTag();
  followPageVisibility();
  const element = document.getElementById('root');
  if (!element) throw new Error('page has no #root element');
  createRoot(element).render(
    <StrictMode>
      <Mounted shown={options.shown}>{view}</Mounted>
    </StrictMode>,
  );
}

import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { applyPlatformTag } from './platform';
import './page.css';

// Every page starts the same way: the platform tag first, then the view in strict mode in
// the one root element.
export function bootPage(view: ReactNode): void {
  applyPlatformTag();
  const element = document.getElementById('root');
  if (!element) throw new Error('page has no #root element');
  createRoot(element).render(<StrictMode>{view}</StrictMode>);
}

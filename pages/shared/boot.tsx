import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import './page.css';

// Every page starts the same way: one root element, the view in strict mode.
export function bootPage(view: ReactNode): void {
  const element = document.getElementById('root');
  if (!element) throw new Error('page has no #root element');
  createRoot(element).render(<StrictMode>{view}</StrictMode>);
}

// A window that is not shown draws nothing: while its document is hidden the root carries
// data-page-hidden="true", and page.css holds every animation of the page where it is (the
// placeholders' shimmer, a pulsing dot) until the window is shown again.
export function followPageVisibility(doc: Document = document): () => void {
  const mark = () => doc.documentElement.setAttribute('data-page-hidden', doc.hidden ? 'true' : 'false');
  mark();
  doc.addEventListener('visibilitychange', mark);
  return () => doc.removeEventListener('visibilitychange', mark);
}

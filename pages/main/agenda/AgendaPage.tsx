import { PlaceholderPage } from '../../shared/PlaceholderPage';

// Stands in until the page is built.
export function AgendaPage() {
  return <PlaceholderPage label="agenda" />;
}

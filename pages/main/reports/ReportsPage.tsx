import { PlaceholderPage } from '../../shared/PlaceholderPage';

// Stands in until the page is built.
export function ReportsPage() {
  return <PlaceholderPage label="reports" />;
}

import { PlaceholderPage } from '../../shared/PlaceholderPage';

// Stands in until the page is built.
export function TaskBoardPage() {
  return <PlaceholderPage label="goals" />;
}

import './PriorityBadge.css';

const BADGES: Record<string, { text: string; tone: string }> = {
  High: { text: '高', tone: 'high' },
  Medium: { text: '中', tone: 'medium' },
  Low: { text: '低', tone: 'low' },
};

// The priority tag of a task row. A priority outside the three shows as "低" where
// `otherAsLow` is set, else as an empty badge.
export function PriorityBadge({ priority, otherAsLow = false }: { priority: string; otherAsLow?: boolean }) {
  const badge = BADGES[priority] ?? (otherAsLow ? BADGES.Low : undefined);
  return <span className={`priority-badge${badge ? ` priority-${badge.tone}` : ''}`}>{badge?.text}</span>;
}

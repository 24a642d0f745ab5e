import type { CSSProperties } from 'react';
import { IconTarget } from '../shared/icons';
import './EmptyCard.css';

// The centred card a page shows when it has nothing to list.
export function EmptyCard(props: { title: string; text: string; className?: string; style?: CSSProperties }) {
  return (
    <div className={`card empty-card ${props.className ?? ''}`} style={props.style}>
      <div className="empty-card-tile">
        <IconTarget size={18} />
      </div>
      <div className="empty-card-title">{props.title}</div>
      <div className="type-body">{props.text}</div>
    </div>
  );
}

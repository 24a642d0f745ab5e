import { IconCalendar, IconEdit, IconTarget, type IconComponent } from '../../shared/icons';
import type { MainPage } from '../store';

export const navigationEntries: readonly { id: MainPage; label: string; icon: IconComponent }[] = [
  { id: 'agenda', label: '日程', icon: IconCalendar },
  { id: 'reports', label: '日报', icon: IconEdit },
  { id: 'goals', label: '目标', icon: IconTarget },
];

export function NavPill({ current, onSelect }: { current: string; onSelect: (page: MainPage) => void }) {
  return (
    <nav className="mw-nav" aria-label="页面">
      {navigationEntries.map(({ id, label, icon: Icon }) => {
        const active = id === current;
        return (
          <button
            key={id}
            type="button"
            className={'mw-nav-item' + (active ? ' active' : '')}
            aria-label={label}
            aria-current={active ? 'page' : undefined}
            onClick={() => onSelect(id)}
          >
            <Icon size={15} />
            <span className="mw-nav-label">{label}</span>
          </button>
        );
      })}
    </nav>
  );
}

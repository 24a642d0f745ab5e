import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { IconCalendar, IconClose, IconFileText, IconFolder, IconSearch, type IconComponent } from '../../shared/icons';
import { groupResults, moveHighlight, searchRecords, type SearchResult, type SearchResultType, type SearchSources } from './searchResults';

const resultIcons: Readonly<Record<SearchResultType, IconComponent>> = {
  todo: IconCalendar,
  project: IconFolder,
  report: IconFileText,
};

interface SearchPaletteProps extends SearchSources {
  onClose: () => void;
  onChoose: (result: SearchResult) => void;
}

// Mounted on each opening, so every opening starts with an empty query.
export function SearchPalette({ todos, projects, reports, onClose, onChoose }: SearchPaletteProps) {
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const results = useMemo(() => searchRecords(query, { todos, projects, reports }), [query, todos, projects, reports]);
  const groups = useMemo(() => groupResults(results), [results]);

  useEffect(() => input.current?.focus(), []);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setHighlight((index) => moveHighlight(index, event.key as 'ArrowDown' | 'ArrowUp', results.length));
    } else if (event.key === 'Enter') {
      const chosen = results[highlight];
      if (chosen) {
        event.preventDefault();
        onChoose(chosen);
      }
    } else if (event.key === 'Escape') {
      onClose();
    }
  };

  const blank = query.trim() === '';
  return (
    <div className="mw-search-backdrop" data-testid="search-palette" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className="mw-search" role="dialog" aria-label="搜索">
        <div className="mw-search-head">
          <IconSearch size={15} />
          <input
            ref={input}
            className="mw-search-input"
            value={query}
            placeholder="搜索任务、项目、日报..."
            aria-label="搜索"
            onChange={(e) => {
              setQuery(e.target.value);
              setHighlight(0);
            }}
            onKeyDown={onKeyDown}
          />
          <button type="button" className="mw-round-button mw-search-close" aria-label="关闭搜索" onClick={onClose}>
            <IconClose size={13} />
          </button>
        </div>
        <div className="mw-search-body">
          {blank ? (
            <div className="mw-search-empty">
              <div className="mw-search-empty-tile">
                <IconSearch size={16} />
              </div>
              输入关键词开始搜索
            </div>
          ) : results.length === 0 ? (
            <div className="mw-search-empty">无结果</div>
          ) : (
            groups.map((group) => (
              <section key={group.type} className="mw-search-group" aria-label={group.label}>
                <h3 className="mw-search-group-label">{group.label}</h3>
                {group.entries.map(({ result, index }) => {
                  const Icon = resultIcons[result.type];
                  const active = index === highlight;
                  return (
                    <div
                      key={result.type + ':' + result.id}
                      role="option"
                      aria-selected={active}
                      className={'mw-search-row' + (active ? ' highlighted' : '')}
                      onMouseEnter={() => setHighlight(index)}
                      onClick={() => onChoose(result)}
                    >
                      <span className="mw-search-row-icon">
                        <Icon size={14} />
                      </span>
                      <span className="mw-search-row-text">
                        <span className="mw-search-row-label">{result.label}</span>
                        {result.sublabel ? <span className="mw-search-row-sublabel">{result.sublabel}</span> : null}
                      </span>
                    </div>
                  );
                })}
              </section>
            ))
          )}
        </div>
      </div>
    </div>
  );
}

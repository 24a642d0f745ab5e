// The HUD pill, the edge chip, the thought bubble and the pet view's hover text.
import { currentBubble } from './bubble';
import { interactionModeLabels } from '../shared/model';
import { contactLabel, snapEdgeLabels, workModeLabels } from './labels';
import { IconLock } from '../shared/icons';
import { badgeTotal, windowInteractionOn, type PetPageState } from './petState';

export function hoverText(s: Pick<PetPageState, 'locked' | 'mode'>): string {
  if (s.locked) return '位置已锁定，右键打开菜单';
  return '拖拽移动，点击打开快捷面板，宠物模式: ' + interactionModeLabels[s.mode];
}

function hudModeText(s: PetPageState): string {
  if (s.dragging) return snapEdgeLabels[s.snapEdge];
  if (windowInteractionOn(s)) return contactLabel(s.contact, s.capability);
  return workModeLabels[s.workMode];
}

export function PetHud({ state }: { state: PetPageState }) {
  const expanded = state.hovered || state.dragging || windowInteractionOn(state);
  const total = badgeTotal(state);
  return (
    <div className="pet-hud" data-expanded={expanded ? 'true' : 'false'} data-work-mode={state.workMode}>
      <span className={`hud-dot ${state.connected ? 'connected' : 'offline'}`} />
      {total > 0 && <span className="hud-count">{total > 99 ? '99+' : total}</span>}
      {state.locked && <IconLock size={10} className="hud-lock" />}
      {expanded && <span className="hud-mode">{hudModeText(state)}</span>}
    </div>
  );
}

export function EdgeChip({ state }: { state: PetPageState }) {
  if (!state.dragging || state.snapEdge === 'none') return null;
  return <div className="pet-edge-chip">{snapEdgeLabels[state.snapEdge] + '吸附'}</div>;
}

// One element while there is something to say, so its entry animation plays only when it appears.
export function ThoughtBubble({ state }: { state: PetPageState }) {
  const item = currentBubble(state);
  if (!item) return null;
  return (
    <div className="thought-bubble" data-priority={item.priority ? 'true' : undefined}>
      <span className="thought-text">{item.text}</span>
    </div>
  );
}

// What the thought bubble may say right now; the first rule that applies builds the list.
import { workModeLabels } from './labels';
import { badgeTotal, displayState, type PetPageState } from './petState';

export interface BubbleItem {
  text: string;
  priority: boolean;
}

export const BUBBLE_ROTATION_MS = 3000;

const ALARM_TEXTS: Readonly<Record<string, string>> = {
  dizzy: '晕了...',
  falling: '啊啊啊!',
  jump: '哇!',
  hitWall: '好痛!',
  slide: '刹不住!',
  bumped: '被窗口碰到了',
  pushed: '让一下~',
  landing: '呼...',
  run: '冲啊!',
};

export function bubbleItems(s: PetPageState): BubbleItem[] {
  if (s.notification) return [{ text: s.notification, priority: true }];
  const alarm = Object.hasOwn(ALARM_TEXTS, s.resolvedState) ? ALARM_TEXTS[s.resolvedState] : undefined;
  if (alarm !== undefined) return [{ text: alarm, priority: true }];

  const shown = displayState(s);
  // Asleep, the pet says only that it sleeps: the brain's and the mind's chatter and the task
  // counts would speak for a pet that is not there.
  if (shown === 'sleep') return [{ text: 'zzZ', priority: false }];

  const texts: string[] = [];
  const total = badgeTotal(s);
  if (s.resolvedState === 'perch' && s.hovered) texts.push('窗口上');
  if (s.contact === 'avoiding' && s.hovered) texts.push('避开工作区');
  if (s.locked) texts.push('位置已锁定');
  if (s.workMode === 'anxious') texts.push('任务有点多...');
  if (s.workMode === 'alert') texts.push('有逾期任务!');
  if (s.workMode === 'celebrate') texts.push('干得漂亮!');
  if (total > 0) texts.push(`${total}个待办`);
  if (s.moodText) texts.push(s.moodText);
  if (s.emotionMood && s.emotionMood !== '~') texts.push(s.emotionMood);
  // held by the pointer, the pet is not strolling, whatever the brain chose
  if (s.behavior === 'walk' && !s.locked && s.hovered && shown !== 'dragged') texts.push('散步中~');
  if (s.connected && s.hovered) texts.push('已连接');
  if (s.hovered) texts.push(workModeLabels[s.workMode]);
  return texts.map((text) => ({ text, priority: false }));
}

export function currentBubble(s: PetPageState): BubbleItem | null {
  const items = bubbleItems(s);
  if (items.length === 0) return null;
  return items[s.bubbleTick % items.length] ?? null;
}

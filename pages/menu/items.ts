// The entries of the pet's right-click menu, in the order they are shown.
import {
  interactionModeLabels,
  nextInteractionMode,
  type WindowInteractionMode,
} from '../shared/model';
import {
  IconEdit,
  IconEyeOff,
  IconFileText,
  IconLayout,
  IconLock,
  IconPower,
  IconSettings,
  IconTarget,
  type IconComponent,
} from '../shared/icons';

export type FabMenuActionId =
  | 'quick'
  | 'notepad'
  | 'panel'
  | 'settings'
  | 'window-interaction'
  | 'lock'
  | 'hide'
  | 'quit';

export type FabMenuItem =
  | {
      type: 'item';
      id: FabMenuActionId;
      label: string;
      hint?: string;
      danger?: boolean;
      Icon: IconComponent;
    }
  | { type: 'sep' };

const SEP: FabMenuItem = { type: 'sep' };

// The window-interaction entry names the current mode and, as its hint, the one it switches to.
export function buildFabMenuItems(mode: WindowInteractionMode): FabMenuItem[] {
  return [
    { type: 'item', id: 'quick', label: '焦点行动', hint: '快捷入口', Icon: IconTarget },
    { type: 'item', id: 'notepad', label: '便签记录', hint: '新增待办', Icon: IconEdit },
    { type: 'item', id: 'panel', label: '主面板', hint: '打开 Tovelin', Icon: IconFileText },
    SEP,
    { type: 'item', id: 'settings', label: '设置', hint: '账号与外观', Icon: IconSettings },
    SEP,
    {
      type: 'item',
      id: 'window-interaction',
      label: '宠物模式: ' + interactionModeLabels[mode],
      hint: '切换到' + interactionModeLabels[nextInteractionMode(mode)],
      Icon: IconLayout,
    },
    { type: 'item', id: 'lock', label: '锁定/解锁宠物', hint: '位置状态', Icon: IconLock },
    { type: 'item', id: 'hide', label: '隐藏宠物', hint: '保留后台', Icon: IconEyeOff },
    SEP,
    { type: 'item', id: 'quit', label: '退出 Tovelin', danger: true, Icon: IconPower },
  ];
}

// The text shown after "操作失败：". Native commands reject with their error text; an empty or
// missing text still has to say that something went wrong.
export function failureMessage(error: unknown): string {
  const text = error instanceof Error ? error.message : error == null ? '' : String(error);
  return text || '操作失败';
}

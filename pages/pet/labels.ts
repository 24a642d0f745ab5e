import type { Contact, SnapEdge, WorkMode } from './petState';
import type { SurfaceCapability } from './DesktopWorldBridge';

export const workModeLabels: Readonly<Record<WorkMode, string>> = {
  leisure: '闲逛',
  busy: '忙碌',
  anxious: '焦虑',
  alert: '提醒',
  celebrate: '庆祝',
};

export const snapEdgeLabels: Readonly<Record<SnapEdge, string>> = {
  none: '吸附',
  left: '左侧',
  right: '右侧',
  top: '顶部',
  bottom: '底部',
};

export function contactLabel(contact: Contact, capability: SurfaceCapability): string {
  switch (contact) {
    case 'window':
      return '窗口';
    case 'pushed':
      return '推动';
    case 'avoiding':
      return '避让';
    default:
      return capability === 'degraded' ? '降级' : '桌面';
  }
}

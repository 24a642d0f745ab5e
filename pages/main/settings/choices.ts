// The fixed choices the settings panel offers, in the order shown.

export const accentChoices = [
  { id: 'blue', label: '蓝', color: '#0a84ff' },
  { id: 'purple', label: '紫', color: '#bf5af2' },
  { id: 'green', label: '绿', color: '#30d158' },
  { id: 'orange', label: '橙', color: '#ff9f0a' },
  { id: 'red', label: '红', color: '#ff453a' },
  { id: 'pink', label: '粉', color: '#ff375f' },
] as const;

export const fontSizeChoices = [
  { id: 'small', label: '小', size: '12px' },
  { id: 'medium', label: '中', size: '13px' },
  { id: 'large', label: '大', size: '14px' },
] as const;

export const themeChoices = [
  { id: 'dark', label: '深色' },
  { id: 'light', label: '浅色' },
  { id: 'auto', label: '跟随系统' },
] as const;

export const modeChoices = ['off', 'standard', 'enhanced'] as const;

export const aiModelChoices = [
  { value: 'DeepSeek-V3.2', label: 'DeepSeek-V3.2 (稳定)' },
  { value: 'deepseek-v4-flash-think', label: 'deepseek-v4-flash-think (快速)' },
] as const;

export const TRANSPARENCY_MAX = 175;
export const DEFAULT_TRANSPARENCY = 100;

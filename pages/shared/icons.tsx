// The shared icon set: line icons on a 24 x 24 view box in the current text colour. `size`
// sets width and height (default 16); every other property reaches the <svg> and wins over
// the defaults.
import type { ReactNode, SVGProps } from 'react';

export interface IconProps extends SVGProps<SVGSVGElement> {
  size?: number | string;
}

export type IconComponent = (props: IconProps) => ReactNode;

function icon(name: string, body: ReactNode): IconComponent {
  const Icon = ({ size = 16, ...rest }: IconProps) => (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      {...rest}
    >
      {body}
    </svg>
  );
  Icon.displayName = name;
  return Icon;
}

// A filled dot: the text colour, no line.
const dot = (cx: number, cy: number, r: number) => <circle cx={cx} cy={cy} r={r} fill="currentColor" stroke="none" />;

export const IconArrowRight = icon(
  'IconArrowRight',
  <>
    <line x1="5" y1="12" x2="19" y2="12" />
    <polyline points="12 5 19 12 12 19" />
  </>,
);

export const IconAssistant = icon(
  'IconAssistant',
  <>
    <path d="M5 16C5 8.5 7.8 3 12 3s7 5.5 7 13z" />
    <path d="M9 16c0 3 1.3 5 3 5s3-2 3-5" />
    {dot(9, 9, 1)}
    {dot(15, 9, 1)}
  </>,
);

export const IconBriefcase = icon(
  'IconBriefcase',
  <>
    <rect x="2" y="7" width="20" height="14" rx="2" />
    <path d="M16 21V5a2 2 0 0 0-2-2h-4a2 2 0 0 0-2 2v16" />
  </>,
);

export const IconCalendar = icon(
  'IconCalendar',
  <>
    <rect x="3" y="4" width="18" height="18" rx="2" />
    <line x1="8" y1="2" x2="8" y2="6" />
    <line x1="16" y1="2" x2="16" y2="6" />
    <line x1="3" y1="10" x2="21" y2="10" />
    {dot(12, 16, 1.5)}
  </>,
);

export const IconCheck = icon('IconCheck', <polyline points="20 6 9 17 4 12" />);
export const IconChevronDown = icon('IconChevronDown', <polyline points="6 9 12 15 18 9" />);
export const IconChevronLeft = icon('IconChevronLeft', <polyline points="15 18 9 12 15 6" />);
export const IconChevronRight = icon('IconChevronRight', <polyline points="9 18 15 12 9 6" />);

export const IconEdit = icon(
  'IconEdit',
  <>
    <path d="M11 4H4a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2v-7" />
    <path d="M18.5 2.5a2.12 2.12 0 0 1 3 3L12 15l-4 1 1-4z" />
  </>,
);

export const IconEyeOff = icon(
  'IconEyeOff',
  <>
    <path d="M17.94 17.94A10.07 10.07 0 0 1 12 20c-7 0-11-8-11-8a18.45 18.45 0 0 1 5.06-5.94" />
    <path d="M9.9 4.24A9.12 9.12 0 0 1 12 4c7 0 11 8 11 8a18.5 18.5 0 0 1-2.16 3.19" />
    <path d="M14.12 14.12a3 3 0 1 1-4.24-4.24" />
    <line x1="2" y1="2" x2="22" y2="22" />
  </>,
);

export const IconFolder = icon(
  'IconFolder',
  <path d="M22 19a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h5l2 3h9a2 2 0 0 1 2 2z" />,
);

export const IconHeart = icon(
  'IconHeart',
  <path d="M20.84 4.61a5.5 5.5 0 0 0-7.78 0L12 5.67l-1.06-1.06a5.5 5.5 0 0 0-7.78 7.78l1.06 1.06L12 21.23l7.78-7.78 1.06-1.06a5.5 5.5 0 0 0 0-7.78z" />,
);

export const IconInbox = icon(
  'IconInbox',
  <>
    <polyline points="22 12 16 12 14 15 10 15 8 12 2 12" />
    <path d="M5.45 5.11L2 12v6a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2v-6l-3.45-6.89A2 2 0 0 0 16.76 4H7.24a2 2 0 0 0-1.79 1.11z" />
  </>,
);

export const IconLock = icon(
  'IconLock',
  <>
    <rect x="4" y="11" width="16" height="10" rx="2" />
    <path d="M8 11V7a4 4 0 0 1 8 0v4" />
  </>,
);

export const IconMinus = icon('IconMinus', <line x1="5" y1="12" x2="19" y2="12" />);

export const IconPlus = icon(
  'IconPlus',
  <>
    <line x1="12" y1="5" x2="12" y2="19" />
    <line x1="5" y1="12" x2="19" y2="12" />
  </>,
);

export const IconPower = icon(
  'IconPower',
  <>
    <path d="M18.36 6.64a9 9 0 1 1-12.73 0" />
    <line x1="12" y1="2" x2="12" y2="12" />
  </>,
);

export const IconRefresh = icon(
  'IconRefresh',
  <>
    <polyline points="23 4 23 10 17 10" />
    <path d="M20.49 15a9 9 0 1 1-2.12-9.36L23 10" />
  </>,
);

export const IconFileText = icon(
  'IconFileText',
  <>
    <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
    <polyline points="14 2 14 8 20 8" />
    <line x1="8" y1="13" x2="16" y2="13" />
    <line x1="8" y1="17" x2="16" y2="17" />
    <line x1="8" y1="9" x2="10" y2="9" />
  </>,
);

export const IconSearch = icon(
  'IconSearch',
  <>
    <circle cx="11" cy="11" r="8" />
    <line x1="16.65" y1="16.65" x2="21" y2="21" />
  </>,
);

export const IconSettings = icon(
  'IconSettings',
  <>
    <circle cx="12" cy="12" r="3" />
    <path d="M10.75 4.5L10.88 1.86L13.12 1.86L13.25 4.5L16.42 5.82L18.38 4.04L19.96 5.62L18.18 7.58L19.5 10.75L22.14 10.88L22.14 13.12L19.5 13.25L18.18 16.42L19.96 18.38L18.38 19.96L16.42 18.18L13.25 19.5L13.12 22.14L10.88 22.14L10.75 19.5L7.58 18.18L5.62 19.96L4.04 18.38L5.82 16.42L4.5 13.25L1.86 13.12L1.86 10.88L4.5 10.75L5.82 7.58L4.04 5.62L5.62 4.04L7.58 5.82Z" />
  </>,
);

export const IconTarget = icon(
  'IconTarget',
  <>
    <circle cx="12" cy="12" r="10" />
    <circle cx="12" cy="12" r="6" />
    {dot(12, 12, 2)}
  </>,
);

export const IconUnlock = icon(
  'IconUnlock',
  <>
    <rect x="4" y="11" width="16" height="10" rx="2" />
    <path d="M8 11V7a4 4 0 0 1 7.6-1.7" />
  </>,
);

export const IconLayout = icon(
  'IconLayout',
  <>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <line x1="3" y1="9" x2="21" y2="9" />
    <line x1="8" y1="4" x2="8" y2="9" />
  </>,
);

export const IconClose = icon(
  'IconClose',
  <>
    <line x1="18" y1="6" x2="6" y2="18" />
    <line x1="6" y1="6" x2="18" y2="18" />
  </>,
);

export const Icons = {
  IconArrowRight,
  IconAssistant,
  IconBriefcase,
  IconCalendar,
  IconCheck,
  IconChevronDown,
  IconChevronLeft,
  IconChevronRight,
  IconEdit,
  IconEyeOff,
  IconFolder,
  IconHeart,
  IconInbox,
  IconLock,
  IconMinus,
  IconPlus,
  IconPower,
  IconRefresh,
  IconFileText,
  IconSearch,
  IconSettings,
  IconTarget,
  IconUnlock,
  IconLayout,
  IconClose,
} as const;

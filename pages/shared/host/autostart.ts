// Launch at login: an autostart entry that starts the program with "--minimized".
import { binding } from './core';

export function enable(): Promise<void> {
  return binding('autostart').enable();
}
export function disable(): Promise<void> {
  return binding('autostart').disable();
}
export function isEnabled(): Promise<boolean> {
  return binding('autostart').isEnabled();
}

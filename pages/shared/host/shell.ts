// Opens an http, https or mailto address with the desktop's default handler; anything else
// is refused by the program.
import { binding } from './core';

export function open(address: string): Promise<void> {
  return binding('shell').open(address);
}

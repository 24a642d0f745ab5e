// Process control through the injected binding.
import { binding } from './core';

export function exit(code = 0): Promise<void> {
  return binding('process').exit(code);
}

// Starts the program again and ends this copy.
export function relaunch(): Promise<void> {
  return binding('process').relaunch();
}

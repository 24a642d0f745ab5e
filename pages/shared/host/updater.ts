// Self-update: check the release feed, then download and install with progress. The program
// verifies the package's signature before anything is replaced.
import { binding, type DownloadEvent, type UpdateBinding } from './core';

export type { DownloadEvent };
export type Update = UpdateBinding;

export interface CheckOptions {
  // Milliseconds for the whole feed request.
  timeout?: number;
}

// null when the running version is current.
export function check(options: CheckOptions = {}): Promise<Update | null> {
  return binding('updater').check(options);
}

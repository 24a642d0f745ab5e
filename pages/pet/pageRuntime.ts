// What the pet page takes from the shared page runtime, gathered in one place.
export function applyPlatformTag(): void {}

export async function getStoredNotionToken(): Promise<string> {
  return '';
}

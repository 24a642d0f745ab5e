// Settles once the character was first drawn, or could not be: the page then counts as shown.
let settle: () => void = () => {};
export const characterShown = new Promise<void>((resolve) => {
  settle = resolve;
});

export function markCharacterShown(drawn: boolean): void {
  // The first frame goes out on the next animation frame after loading.
  if (drawn && typeof requestAnimationFrame === 'function') {
    requestAnimationFrame(() => requestAnimationFrame(() => settle()));
  } else {
    settle();
  }
}

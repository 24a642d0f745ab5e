// The motion engine's settings on this page: the pet window's size and how the pet moves.
import windowSizes from '../../src/lib/context/window_sizes.json';

export const PET_PHYSICS_OPTIONS = {
  windowWidth: windowSizes.pet.width,
  windowHeight: windowSizes.pet.height,
  // The character is drawn with its paws (and the shadow under them) on the window's bottom
  // edge, so the window's bottom stands on each floor.
  footInset: 0,
  walkSpeed: 35,
  runSpeed: 85,
  idleProbability: 0.3,
  edgePadding: 4,
  mouseAttraction: 0.12,
} as const;

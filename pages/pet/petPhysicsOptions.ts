// The motion engine's settings on this page: the pet window's size and how the pet moves.
import windowSizes from '../../src/lib/context/window_sizes.json';

export const PET_PHYSICS_OPTIONS = {
  windowWidth: windowSizes.pet.width,
  windowHeight: windowSizes.pet.height,
  // The character's paws are drawn this far above the window's bottom edge: the stage sits 10 px
  // up, the camera frames the character's box 15 px above the canvas's bottom, and the box's
  // bottom is the soft shadow under the paws. The pet stands on a floor with its paws.
  footInset: 32,
  walkSpeed: 35,
  runSpeed: 85,
  idleProbability: 0.3,
  edgePadding: 4,
  mouseAttraction: 0.12,
} as const;

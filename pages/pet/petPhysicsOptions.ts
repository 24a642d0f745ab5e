// The motion engine's settings on this page: the pet window's size and how the pet moves.
export const PET_PHYSICS_OPTIONS = {
  windowWidth: 200,
  windowHeight: 200,
  walkSpeed: 35,
  runSpeed: 85,
  idleProbability: 0.3,
  edgePadding: 4,
  mouseAttraction: 0.12,
} as const;

export { PetPhysics } from './PetPhysics';
export { hostPetWindow, hostScreenBounds, defaultPhysicsDeps } from './host';
export { normalizePlatforms, clampImpulse } from './platforms';
export type * from './types';

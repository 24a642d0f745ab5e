export { PetPhysics } from './PetPhysics';
export { normalizePlatforms, clampImpulse } from './platforms';
export type * from './types';

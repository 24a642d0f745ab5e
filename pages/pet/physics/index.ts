export { PetPhysics } from './PetPhysics';
export { petWindowPort, hostScreenBounds, defaultPhysicsDeps } from './host';
export { normalizePlatforms, clampImpulse } from './platforms';
export type * from './types';

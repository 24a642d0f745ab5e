// The motion engine behind the page's physics port.
import type { PetWindowHost } from './petWindow';
import type { PhysicsCreateOptions, PhysicsPort } from './PetController';

// Stand-in until the motion engine is part of the page: keeps the pet where it is.
export function createPetPhysics(_options: PhysicsCreateOptions, _host: PetWindowHost): PhysicsPort {
  return {
    start: async () => {},
    stop: () => {},
    configure: () => {},
    setBehaviorWeights: () => {},
    setPlatforms: () => {},
    refreshPlatforms: () => {},
    onDragStart: () => {},
    onDragEnd: () => {},
  };
}

// The motion engine behind the page's physics port, moving the pet window through the page's
// own window interface.
import { PetPhysics } from './physics';
import type { PetWindowHost } from './petWindow';
import type { PhysicsCreateOptions, PhysicsPort } from './PetController';

export function createPetPhysics(options: PhysicsCreateOptions, host: PetWindowHost): PhysicsPort {
  return new PetPhysics(options, {
    window: {
      outerPosition: () => host.outerPosition(),
      setPosition: (x, y) => host.setLogicalPosition(x, y),
    },
  });
}

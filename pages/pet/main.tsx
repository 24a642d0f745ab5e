import { bootPage } from '../shared/boot';
import { applyPlatformTag } from './pageRuntime';
import { PetPage } from './PetPage';

applyPlatformTag();
bootPage(<PetPage />);

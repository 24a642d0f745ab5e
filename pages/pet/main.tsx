import { bootPage } from '../shared/boot';
import { PetPage } from './PetPage';
import { petRuntime } from './runtime';

bootPage(<PetPage deps={petRuntime()} />);

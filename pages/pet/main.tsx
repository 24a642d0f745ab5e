import { bootPage } from '../shared/boot';
import { PetPage } from './PetPage';
import { characterShown } from './render/characterShown';
import { petRuntime } from './runtime';

bootPage(<PetPage deps={petRuntime()} />, { shown: characterShown });

import { bootPage } from '../shared/boot';
import { PetPage } from './PetPage';
import { characterShown } from './render/characterShown';
import { petRuntime } from './runtime';
import { withTestHooks } from './testHooks';

bootPage(<PetPage deps={withTestHooks(petRuntime())} />, { shown: characterShown });

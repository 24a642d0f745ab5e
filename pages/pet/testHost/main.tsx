// The pet page as the test host serves it: the shipped page with the tests' pins and
// recorders laid over its parts. Built into the test host alone (vite's "test-host" mode).
import { bootPage } from '../../shared/boot';
import { PetPage } from '../PetPage';
import { characterShown } from '../render/characterShown';
import { petRuntime } from '../runtime';
import { withTestHooks } from './testHooks';

bootPage(<PetPage deps={withTestHooks(petRuntime())} />, { shown: characterShown });

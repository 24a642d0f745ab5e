import { bootPage } from '../shared/boot';
import { PetPage } from './PetPage';

bootPage(<PetPage />);

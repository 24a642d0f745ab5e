import { bootPage } from '../shared/boot';
import { FabMenu } from './FabMenu';

bootPage(<FabMenu />);

import { bootPage } from '../shared/boot';
import { PlaceholderPage } from '../shared/PlaceholderPage';

bootPage(<PlaceholderPage label="main" />);

import { bootPage } from '../shared/boot';
import { QuickPanel } from './QuickPanel';
import './quick.css';

bootPage(<QuickPanel />);

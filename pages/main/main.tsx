import { bootPage } from '../shared/boot';
import { MainWindowApp } from './MainWindowApp';
import './store';
import './theme.css';

bootPage(<MainWindowApp />);

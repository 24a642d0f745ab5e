import { bootPage } from '../shared/boot';
import { MainWindowApp } from './MainWindowApp';
import { getMainWindowStore } from './store';
import './theme.css';

// The store (and with it the settings record) exists before the view mounts.
getMainWindowStore();
bootPage(<MainWindowApp />);

import { bootPage } from '../shared/boot';
import { MainWindowApp } from './MainWindowApp';
import { getMainWindowStore, whenFirstLoadSettled } from './store';
import './theme.css';

// The store (and with it the settings record) exists before the view mounts.
getMainWindowStore();
// The window is drawn out of sight once the page is up, before its first show: with the first
// load's outcome on the board, that drawing is the one the first show finds.
bootPage(<MainWindowApp />, { shown: whenFirstLoadSettled(getMainWindowStore()) });

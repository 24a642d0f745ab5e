import { bootPage } from '../shared/boot';
import { NotepadPanel } from './NotepadPanel';
import './notepad.css';

bootPage(<NotepadPanel />);

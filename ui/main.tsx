import './assets/fonts.css';
import './styles/app.css';
import { startFrame } from './workspace/frame';

startFrame(document.getElementById('root')!);

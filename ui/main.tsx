import './assets/fonts.css';
import './styles/app.css';
import { isMobileLayout } from './mobile/fileLayer';
import { startMobile } from './mobile/mount';
import { startFrame } from './workspace/frame';

// The layout is chosen once per page load.
const root = document.getElementById('root')!;
if (isMobileLayout()) startMobile(root);
else startFrame(root);

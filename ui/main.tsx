import './assets/fonts.css';
import './styles/app.css';
import { isMobileLayout } from './mobile/fileLayer';
import { startFrame } from './workspace/frame';

// The layout is chosen once per page load; the phone layout's code is loaded only
// when it is the one shown.
performance.mark('penrik:main');
const root = document.getElementById('root')!;
if (isMobileLayout()) void import('./mobile/mount').then((m) => m.startMobile(root));
else startFrame(root);

// The HTML preview's side of its window messages, the script appended to every
// previewed document, and the zoom steps. The frame runs outside content, so every
// message it sends is checked before anything is read from it.
import type { OutlineHeading } from './outline';

export const ZOOM_STEPS = [0.5, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3];

/** A stored zoom: one of the steps, else 1. */
export function zoomOf(value: unknown): number {
  return typeof value === 'number' && ZOOM_STEPS.includes(value) ? value : 1;
}

/** One zoom step in a direction; 0 goes back to 100%. */
export function stepZoom(zoom: number, dir: number): number {
  if (dir === 0) return 1;
  const at = ZOOM_STEPS.indexOf(zoom);
  const from = at >= 0 ? at : ZOOM_STEPS.indexOf(1);
  const to = Math.min(ZOOM_STEPS.length - 1, Math.max(0, from + Math.sign(dir)));
  return ZOOM_STEPS[to];
}

const MAX_HEADINGS = 5000;
const MAX_TEXT = 500;

export type FrameMessage =
  | { type: 'ready' }
  | { type: 'loader' }
  | { type: 'gesture'; dir: 1 | -1 | 0 }
  | { type: 'headings'; headings: OutlineHeading[] }
  | { type: 'active'; index: number }
  | { type: 'user' };

/** What a message from the frame asks, or null when it is none of ours or malformed. */
export function readFrameMessage(data: unknown): FrameMessage | null {
  if (typeof data !== 'object' || data === null || Array.isArray(data)) return null;
  const m = data as Record<string, unknown>;
  switch (m.type) {
    case 'penrik-zoom-ready':
      return { type: 'ready' };
    case 'penrik-preview-loader':
      return { type: 'loader' };
    case 'penrik-zoom-gesture':
      return m.dir === 1 || m.dir === -1 || m.dir === 0 ? { type: 'gesture', dir: m.dir } : null;
    case 'penrik-outline': {
      if (!Array.isArray(m.headings)) return null;
      const headings: OutlineHeading[] = [];
      for (const item of m.headings.slice(0, MAX_HEADINGS) as unknown[]) {
        if (typeof item !== 'object' || item === null) return null;
        const { level, text } = item as Record<string, unknown>;
        if (typeof level !== 'number' || !Number.isInteger(level) || level < 1 || level > 6) return null;
        if (typeof text !== 'string') return null;
        headings.push({ level, text: text.slice(0, MAX_TEXT) });
      }
      return { type: 'headings', headings };
    }
    case 'penrik-outline-active': {
      const i = m.index;
      return typeof i === 'number' && Number.isInteger(i) && i >= -1 && i < MAX_HEADINGS ? { type: 'active', index: i } : null;
    }
    case 'penrik-outline-user':
      return { type: 'user' };
    default:
      return null;
  }
}

/** Runs inside the previewed document: zoom gestures, headings and jumps. */
export const PREVIEW_SCRIPT = `<script>(function(){
var post=function(m){try{parent.postMessage(m,'*')}catch(e){}};
var on=false,observer=null,timer=0,heads=[],lastActive=null,frame=0;
function collect(){heads=[];var list=[];var els=document.querySelectorAll('h1,h2,h3,h4,h5,h6');
for(var i=0;i<els.length;i++){var t=(els[i].textContent||'').replace(/\\s+/g,' ').trim();if(!t)continue;heads.push(els[i]);list.push({level:Number(els[i].tagName.charAt(1)),text:t});}
lastActive=null;post({type:'penrik-outline',headings:list});active();}
function active(){var idx=-1;for(var i=0;i<heads.length;i++){if(heads[i].getBoundingClientRect().top<=40)idx=i;else break;}
if(idx!==lastActive){lastActive=idx;post({type:'penrik-outline-active',index:idx});}}
function later(){clearTimeout(timer);timer=setTimeout(collect,200);}
addEventListener('scroll',function(){if(!on||frame)return;frame=requestAnimationFrame(function(){frame=0;active();});},true);
['wheel','touchstart','keydown','mousedown'].forEach(function(t){addEventListener(t,function(){if(on)post({type:'penrik-outline-user'});},{capture:true,passive:true});});
addEventListener('wheel',function(e){if(!e.ctrlKey)return;e.preventDefault();post({type:'penrik-zoom-gesture',dir:e.deltaY<0?1:-1});},{passive:false});
addEventListener('keydown',function(e){if(!(e.ctrlKey||e.metaKey))return;var d=null;
if(e.key==='='||e.key==='+')d=1;else if(e.key==='-')d=-1;else if(e.key==='0')d=0;
if(d!==null){e.preventDefault();post({type:'penrik-zoom-gesture',dir:d});}},true);
addEventListener('message',function(e){if(e.source!==parent)return;var m=e.data;if(!m||typeof m!=='object')return;
if(m.type==='penrik-zoom'&&typeof m.zoom==='number'){document.documentElement.style.zoom=String(m.zoom);}
else if(m.type==='penrik-outline-on'){on=!!m.on;if(on){if(!observer){observer=new MutationObserver(later);}observer.observe(document,{childList:true,subtree:true,characterData:true});collect();}else if(observer){observer.disconnect();}}
else if(m.type==='penrik-outline-jump'){var h=heads[m.index];if(!h)return;h.scrollIntoView({block:'start'});
if(h.animate){var a=h.animate([{backgroundColor:'rgba(250, 204, 21, 0.34)'},{backgroundColor:'transparent'}],{duration:900,easing:'ease-out'});}}});
post({type:'penrik-zoom-ready'});
})();</script>`;

/** The document the frame shows: the text with the script after it. */
export function previewDocument(text: string): string {
  return text + PREVIEW_SCRIPT;
}

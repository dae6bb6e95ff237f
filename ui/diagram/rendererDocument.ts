// The renderer frame's own document. It is a page file of its own, served at a fixed
// address with its own content policy: the viewer needs inline script and eval, which
// the program's page never allows. The frame is sandboxed (scripts alone), so it has
// no origin of its own and cannot reach the page or the command bridge. It takes
// messages only from its parent; the viewer code arrives in the first one.

/** Where the page files serve the renderer document. */
export const RENDERER_PATH = '/diagram-renderer.html';

/** The source the viewer may fetch the editor's pictures and shapes from. */
export const RENDERER_BASE_SOURCE = 'penrik-diagram:';

/** The renderer document's content policy. */
export function rendererPolicy(baseSource = RENDERER_BASE_SOURCE): string {
  const img = ['data:', 'blob:', baseSource].filter(Boolean).join(' ');
  return [
    "default-src 'none'",
    "script-src 'unsafe-inline' 'unsafe-eval'",
    "style-src 'unsafe-inline'",
    `img-src ${img}`,
    'font-src data:',
    `connect-src ${baseSource || "'none'"}`,
  ].join('; ');
}

// Runs inside the frame as it stands: it is not bundled.
const FRAME_SCRIPT = String.raw`
(function () {
  'use strict';
  // The editor's files, when the page says they are installed (in the first message).
  var base = '';
  // The viewer's defaults point at web servers this frame may not reach.
  window.mxLoadStylesheets = false;

  function answer(message) {
    window.parent.postMessage(message, '*');
  }
  function textOf(err) {
    return String((err && err.message) || err || '');
  }

  // Runs code the page sent.
  function run(code) {
    var script = document.createElement('script');
    script.textContent = code;
    document.head.appendChild(script);
  }

  function boot(code, asked) {
    try {
      if (typeof asked === 'string' && asked.indexOf('penrik-diagram:') === 0) {
        base = asked.replace(/\/+$/, '');
        window.DRAWIO_BASE_URL = base;
      }
      var started = performance.now();
      run(code);
      answer({ type: 'ready', ok: typeof window.GraphViewer === 'function', ms: performance.now() - started });
    } catch (err) {
      answer({ type: 'ready', ok: false, error: textOf(err) });
    }
  }

  // The viewer's stencil sets, sent before the first drawing that may need them; the
  // viewer reads a set from them when a shape first names it.
  function addStencils(code) {
    if (!window.GraphViewer) return;
    try {
      run(code);
    } catch (err) {
      // The drawings that name their shapes show them as plain boxes, as in the editor.
    }
  }

  function readAsDataUrl(blob) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () { resolve(String(reader.result)); };
      reader.onerror = function () { reject(reader.error); };
      reader.readAsDataURL(blob);
    });
  }

  // Pictures that point into the editor's files become data addresses; failures stay links.
  function inlinePictures(svg) {
    if (!base) return Promise.resolve();
    var XLINK = 'http://www.w3.org/1999/xlink';
    var images = Array.prototype.slice.call(svg.getElementsByTagName('image'));
    return Promise.all(images.map(function (img) {
      var href = img.getAttributeNS(XLINK, 'href') || img.getAttribute('href') || '';
      if (href.indexOf(base) !== 0) return null;
      return fetch(href).then(function (r) {
        if (!r.ok) return;
        return r.blob().then(readAsDataUrl).then(function (data) {
          img.setAttributeNS(XLINK, 'xlink:href', data);
          if (img.hasAttribute('href')) img.setAttribute('href', data);
        });
      }).catch(function () {});
    }));
  }

  // The viewer's size handling fits the drawing into the frame's box: it draws every
  // shape and label a second time at a small scale, and the picture exported at full
  // size then carries that scale's rounding (a large page came out shifted by about a
  // hundred pixels, its right and bottom edges cut off). The frame only exports, so the
  // drawing stays at its own size: drawn once, exported as drawn.
  function keepOwnSize() {}
  function viewerAtOwnSize() {
    var Viewer = window.GraphViewer;
    if (Viewer.prototype.addSizeHandler !== keepOwnSize) Viewer.prototype.addSizeHandler = keepOwnSize;
    return Viewer;
  }

  // The last diagram sent, parsed; later pages of it come without the XML.
  var kept = null;

  function render(message) {
    var id = message.id;
    var started = performance.now();
    var svg;
    try {
      var box = document.getElementById('box');
      box.innerHTML = '';
      var doc;
      if (typeof message.xml === 'string') {
        kept = null;
        doc = window.mxUtils.parseXml(message.xml);
        kept = { key: message.key, doc: doc };
      } else if (kept && kept.key === message.key) {
        doc = kept.doc;
      } else {
        throw new Error('The diagram was not sent.');
      }
      var Viewer = viewerAtOwnSize();
      var viewer = new Viewer(box, doc.documentElement, {
        page: Number(message.page) || 0,
        'check-visible-state': false,
        lightbox: false,
        toolbar: ''
      });
      svg = viewer.graph.getSvg(null, 1, 10, false, null, true, null, null, null, null, null, false);
      // The drawing on the frame's own page is not needed once exported: left there it
      // would be styled and laid out again at the frame's next update, on the page's
      // thread, while the page shows the picture.
      box.innerHTML = '';
    } catch (err) {
      answer({ type: 'rendered', id: id, ok: false, error: textOf(err) });
      return;
    }
    inlinePictures(svg).then(function () {
      var text = new XMLSerializer().serializeToString(svg);
      answer({
        type: 'rendered',
        id: id,
        ok: true,
        // The frame's own time, for the program's timings.
        ms: performance.now() - started,
        svg: text,
        width: parseFloat(svg.getAttribute('width')) || 0,
        height: parseFloat(svg.getAttribute('height')) || 0
      });
    });
  }

  window.addEventListener('message', function (e) {
    if (e.source !== window.parent) return;
    var m = e.data;
    if (!m || typeof m !== 'object') return;
    if (m.type === 'boot' && typeof m.code === 'string') boot(m.code, m.base);
    else if (m.type === 'stencils' && typeof m.code === 'string') addStencils(m.code);
    else if (m.type === 'render') render(m);
  });
})();
`;

/** The renderer document's HTML. */
export function rendererDocument(): string {
  return (
    '<!doctype html><html><head><meta charset="utf-8">' +
    `<meta http-equiv="Content-Security-Policy" content="${rendererPolicy()}">` +
    '<title>Diagram renderer</title></head><body>' +
    '<div id="box" style="position:absolute;left:0;top:0;width:1200px;height:900px"></div>' +
    `<script>${FRAME_SCRIPT}</script></body></html>\n`
  );
}

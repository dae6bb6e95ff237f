// Runs inside the diagram editor's own page, before the editor's scripts. The editor's
// frame may only run scripts: it cannot download, open windows or print. This hands
// the editor's downloads, print pages and web links to the program's page, reports
// what kept the editor from starting, offers the editor's presentation mode, and hides
// one import that would need the editor's own servers.
(function () {
  'use strict';

  var MAX_TROUBLE = 200;
  var SLICE = 32768;
  var DEFAULT_NAME = 'diagram';
  var HIDDEN_ITEMS = { importFrom: ['URL...'] };

  var parentWindow = window.parent;

  function send(message) {
    try {
      parentWindow.postMessage(JSON.stringify(message), '*');
    } catch (e) {
      // The page is gone or refuses: nothing to do.
    }
  }

  // Runs `start` at once and answers its promise; a throw becomes a rejection.
  function attempt(start) {
    return new Promise(function (resolve) {
      resolve(start());
    });
  }

  // Tells the page that an action failed, its message after `what`.
  function failed(what) {
    return function (e) {
      send({ event: 'penrik-error', message: what + text(e) });
    };
  }

  function text(value) {
    if (value === undefined || value === null) return '';
    try {
      return value && value.message !== undefined ? String(value.message) : String(value);
    } catch (e) {
      return '';
    }
  }

  function lastPart(address) {
    var s = String(address || '');
    var at = s.lastIndexOf('/');
    return at >= 0 ? s.slice(at + 1) : s;
  }

  function trouble(what) {
    try {
      send({ event: 'penrik-trouble', what: String(what).slice(0, MAX_TROUBLE) });
    } catch (e) {
      // Reporting never throws.
    }
  }

  function toBase64(bytes) {
    var out = '';
    for (var i = 0; i < bytes.length; i += SLICE) {
      out += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE));
    }
    return btoa(out);
  }

  function readAsDataUrl(blob) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () {
        resolve(String(reader.result));
      };
      reader.onerror = function () {
        reject(reader.error || new Error('read failed'));
      };
      reader.readAsDataURL(blob);
    });
  }

  function resolveAddress(address) {
    return new URL(address, document.baseURI).href;
  }

  // 1. Blocked by the page's policy.
  document.addEventListener('securitypolicyviolation', function (e) {
    var file = lastPart(e.blockedURI) || String(e.blockedURI || '');
    trouble('blocked ' + e.violatedDirective + ' ' + file);
  });

  // 2. Files that did not load, and script errors.
  window.addEventListener(
    'error',
    function (e) {
      var target = e.target;
      if (target && target !== window && (target.src || target.href)) {
        trouble('not loaded ' + lastPart(target.src || target.href));
        return;
      }
      trouble('error ' + (e.message || '') + ' ' + lastPart(e.filename) + ':' + (e.lineno || 0));
    },
    true,
  );

  // 3. Downloads: a link with a download name to blob: or data: content.
  var anchorClick = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    var href = this.getAttribute('href') || '';
    if (this.hasAttribute('download') && /^(blob|data):/i.test(href)) {
      var name = this.getAttribute('download') || DEFAULT_NAME;
      // Started before returning: the editor revokes its blob address soon after.
      attempt(function () {
        return fetch(href);
      })
        .then(function (response) {
          return response.blob();
        })
        .then(function (blob) {
          return blob.arrayBuffer().then(function (buffer) {
            send({ event: 'penrik-download', name: name, mime: blob.type || '', data: toBase64(new Uint8Array(buffer)) });
          });
        })
        .catch(failed('Could not export the file: '));
      return;
    }
    return anchorClick.apply(this, arguments);
  };

  // The page printed in place of a window: the editor writes its pages into it and
  // calls print, which sends a self-contained page to the program's page.
  function makePage(doc) {
    var clone = doc.documentElement.cloneNode(true);
    var dead = clone.querySelectorAll('script, iframe, object, embed');
    for (var i = 0; i < dead.length; i++) dead[i].parentNode.removeChild(dead[i]);
    var waits = [];
    var pictures = clone.querySelectorAll('img[src], image');
    Array.prototype.forEach.call(pictures, function (el) {
      var isImg = el.tagName.toLowerCase() === 'img';
      var attr = isImg ? 'src' : el.hasAttribute('href') ? 'href' : 'xlink:href';
      var address = isImg
        ? el.getAttribute('src')
        : el.getAttribute('href') || el.getAttributeNS('http://www.w3.org/1999/xlink', 'href') || el.getAttribute('xlink:href');
      if (!address || /^data:/i.test(address)) return;
      waits.push(
        Promise.resolve()
          .then(function () {
            return fetch(resolveAddress(address));
          })
          .then(function (r) {
            if (!r.ok) throw new Error('status ' + r.status);
            return r.blob();
          })
          .then(readAsDataUrl)
          .then(function (dataUrl) {
            if (attr === 'xlink:href') el.setAttributeNS('http://www.w3.org/1999/xlink', 'xlink:href', dataUrl);
            else el.setAttribute(attr, dataUrl);
          })
          .catch(function () {
            // The picture stays as it was.
          }),
      );
    });
    var links = clone.querySelectorAll('link[href]');
    Array.prototype.forEach.call(links, function (link) {
      var rel = (link.getAttribute('rel') || '').toLowerCase().split(/\s+/);
      if (rel.indexOf('stylesheet') < 0) return;
      var address = link.getAttribute('href');
      waits.push(
        Promise.resolve()
          .then(function () {
            return fetch(resolveAddress(address));
          })
          .then(function (r) {
            if (!r.ok) throw new Error('status ' + r.status);
            return r.text();
          })
          .then(function (css) {
            var style = doc.createElement('style');
            style.textContent = css;
            if (link.parentNode) link.parentNode.replaceChild(style, link);
          })
          .catch(function () {
            if (link.parentNode) link.parentNode.removeChild(link);
          }),
      );
    });
    return Promise.all(waits).then(function () {
      return '<!DOCTYPE html>\n' + clone.outerHTML;
    });
  }

  function printWindow() {
    var doc = document.implementation.createHTMLDocument('');
    var printed = false;
    var w = {
      document: doc,
      closed: false,
      focus: function () {},
      blur: function () {},
      removeEventListener: function () {},
      addEventListener: function (type, listener) {
        if (type !== 'load' || typeof listener !== 'function') return;
        window.setTimeout(function () {
          listener.call(w, { type: 'load' });
        }, 0);
      },
      setTimeout: function () {
        return window.setTimeout.apply(window, arguments);
      },
      clearTimeout: function () {
        return window.clearTimeout.apply(window, arguments);
      },
      print: function () {
        if (printed) return;
        printed = true;
        attempt(function () {
          return makePage(doc);
        })
          .then(function (html) {
            send({ event: 'penrik-print', html: html });
          })
          .catch(failed('Could not make the PDF: '));
      },
      close: function () {
        w.closed = true;
      },
    };
    w.self = w;
    w.window = w;
    return w;
  }

  // 4. Windows: an empty one is a print page; a web address goes to the system browser.
  window.open = function (address) {
    if (address === undefined || address === null || address === '' || address === 'about:blank') {
      return printWindow();
    }
    try {
      var url = new URL(String(address), document.baseURI);
      if (url.protocol === 'https:' || url.protocol === 'http:') {
        send({ event: 'penrik-open-link', url: url.href });
      }
    } catch (e) {
      // Not an address: nothing opens.
    }
    return null;
  };

  // 5. Presentation mode, offered once the editor registers it.
  var presentAction = null;
  window.addEventListener('load', function () {
    try {
      var A = window.Actions;
      if (typeof A !== 'function' || !A.prototype || typeof A.prototype.put !== 'function') return;
      var put = A.prototype.put;
      A.prototype.put = function (name, action) {
        if (name === 'presentationMode' && action && typeof action.funct === 'function') {
          presentAction = action;
          send({ event: 'penrik-features', present: true });
        }
        return put.apply(this, arguments);
      };
    } catch (e) {
      // The editor stays as it is.
    }
  });

  // 6. Menu items that need the editor's own servers are hidden.
  window.addEventListener('load', function () {
    try {
      var M = window.Menus;
      if (typeof M !== 'function' || !M.prototype || typeof M.prototype.put !== 'function') return;
      var put = M.prototype.put;
      M.prototype.put = function (name, menu) {
        var hidden = Object.prototype.hasOwnProperty.call(HIDDEN_ITEMS, name) ? HIDDEN_ITEMS[name] : null;
        if (hidden && menu && typeof menu.funct === 'function') {
          var funct = menu.funct;
          menu.funct = function (popup) {
            if (!popup || typeof popup.addItem !== 'function') return funct.apply(this, arguments);
            var addItem = popup.addItem;
            popup.addItem = function (label) {
              var row = addItem.apply(this, arguments);
              if (hidden.indexOf(String(label)) >= 0 && row && row.style) row.style.display = 'none';
              return row;
            };
            try {
              return funct.apply(this, arguments);
            } finally {
              popup.addItem = addItem;
            }
          };
        }
        return put.apply(this, arguments);
      };
    } catch (e) {
      // The editor stays as it is.
    }
  });

  // 7. Commands from the program's page: objects only, from the parent only.
  window.addEventListener('message', function (e) {
    if (e.source !== parentWindow) return;
    var data = e.data;
    if (!data || typeof data !== 'object') return;
    if (data.penrik !== 'present' || !presentAction) return;
    var params = window.urlParams && typeof window.urlParams === 'object' ? window.urlParams : null;
    var embed = params ? params.embed : undefined;
    try {
      if (params) params.embed = '0';
      presentAction.funct();
    } catch (err) {
      failed('Presentation mode could not start: ')(err);
    } finally {
      if (params) params.embed = embed;
    }
  });
})();

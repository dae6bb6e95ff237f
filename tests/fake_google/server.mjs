// A stand-in for Google Drive's REST interface, version 3, as Google documents it,
// for the native tests. It listens on 127.0.0.1 at a port the system chooses and
// prints {"port": N} as its first line on standard output.
//
// Drive: files.list (q, fields, pageSize, pageToken, spaces), files.get (fields,
// alt=media), files.generateIds (count, space, type), files.create (metadata only,
// and uploadType=multipart on the upload path; an `id` in the metadata must be one
// generateIds gave, and a creation naming an id that an item already has is refused
// with 409), files.update (metadata PATCH, and uploadType=media on the upload path),
// files.delete, changes.getStartPageToken, changes.list, about.get. Every request
// needs "Authorization: Bearer T" with a token the test has allowed and that has
// not expired.
//
// Control (no token): POST /_control/tokens {tokens: {T: expiresAtMs|null}},
// POST /_control/faults {faults: [rule...]} (appended), POST /_control/seed {items},
// POST /_control/latency {ms} (waited before every answer from then on),
// GET /_control/items, GET /_control/log, POST /_control/clear, GET /_control/changes.
// A fault rule: {method, path (a prefix of the path), query (a text the query must
// contain), times (default 1), action: "status" {status, body} | "drop" (the
// connection is cut before any answer) | "lost" (the request is carried out, then
// the connection is cut) | "trickle" {chunk, everyMs} (the answer's body is sent a
// few bytes at a time) | "expire" (the request's token expires, then 401)}.
//
// OAuth 2.0 as Google documents it for installed applications: the authorization
// endpoint GET /o/oauth2/v2/auth (response_type=code, client_id, redirect_uri, scope,
// state, code_challenge, code_challenge_method=S256) answers 302 to the redirect URI
// with code and state, or error=access_denied; the token endpoint POST /token
// (application/x-www-form-urlencoded) takes grant_type=authorization_code (code,
// client_id, client_secret for a client that has one, redirect_uri, code_verifier)
// and grant_type=refresh_token (refresh_token, client_id, client_secret). Access
// tokens it issues are accepted by the Drive routes. Control:
// POST /_control/oauth {clients: {id: secret|null}, refreshTokens: [T...],
// expiresIn (seconds, null to leave it out), deny (the user refuses consent),
// revoke: [T...]}.
import http from 'node:http';
import crypto from 'node:crypto';

const FOLDER = 'application/vnd.google-apps.folder';
const GOOGLE_PREFIX = 'application/vnd.google-apps.';

const state = {
  items: new Map(), // id -> item
  generated: new Set(), // ids generateIds gave that no item has taken yet
  order: [], // ids in creation order (Drive's order here)
  tokens: new Map(), // bearer -> expiresAtMs or null (no expiry)
  faults: [],
  replyDelayMs: 0, // added before every answer but the control interface's
  log: [],
  connections: 0,
  changes: [], // {fileId, time}
  changeTokens: new Map(), // opaque token -> position in changes
  pageTokens: new Map(), // opaque token -> {key, offset}
  started: process.hrtime.bigint(),
  oauth: {
    clients: new Map(), // client id -> secret, or null for a client without one
    refresh: new Map(), // refresh token -> client id, or null for any client
    codes: new Map(), // code -> {clientId, redirectUri, challenge, scope}
    expiresIn: 3599,
    deny: false,
  },
};

function nowMs() {
  return Number(process.hrtime.bigint() - state.started) / 1e6;
}

function newId() {
  return crypto.randomBytes(12).toString('base64url');
}

function opaque(prefix) {
  return prefix + crypto.randomBytes(9).toString('base64url');
}

const rootId = '0A' + crypto.randomBytes(8).toString('hex').toUpperCase();
state.items.set(rootId, {
  id: rootId,
  name: 'My Drive',
  mimeType: FOLDER,
  parents: [],
  trashed: false,
  content: Buffer.alloc(0),
  modifiedTime: Date.now(),
  createdTime: Date.now(),
});

function recordChange(fileId) {
  state.changes.push({ fileId, time: new Date().toISOString() });
}

function md5(buf) {
  return crypto.createHash('md5').update(buf).digest('hex');
}

function isGoogleType(mime) {
  return mime.startsWith(GOOGLE_PREFIX);
}

function guessMime(name) {
  const lower = name.toLowerCase();
  if (lower.endsWith('.md')) return 'text/markdown';
  if (lower.endsWith('.txt')) return 'text/plain';
  if (lower.endsWith('.json')) return 'application/json';
  if (lower.endsWith('.png')) return 'image/png';
  return 'application/octet-stream';
}

function resolveParent(id) {
  return id === 'root' ? rootId : id;
}

function makeItem({ id: wanted, name, mimeType, parents, content, modifiedTime, trashed }) {
  const id = wanted ?? newId();
  state.generated.delete(id);
  const item = {
    id,
    name: name ?? 'Untitled',
    mimeType: mimeType ?? guessMime(name ?? ''),
    parents: (parents && parents.length ? parents : ['root']).map(resolveParent),
    trashed: !!trashed,
    content: content ?? Buffer.alloc(0),
    modifiedTime: modifiedTime ?? Date.now(),
    createdTime: Date.now(),
  };
  state.items.set(id, item);
  state.order.push(id);
  recordChange(id);
  return item;
}

// The resource as Drive shows it.
function resource(item) {
  const r = {
    kind: 'drive#file',
    id: item.id,
    name: item.name,
    mimeType: item.mimeType,
    parents: item.parents,
    trashed: item.trashed,
    modifiedTime: new Date(item.modifiedTime).toISOString(),
    createdTime: new Date(item.createdTime).toISOString(),
  };
  if (item.mimeType !== FOLDER && !isGoogleType(item.mimeType)) {
    r.md5Checksum = md5(item.content);
    r.size = String(item.content.length);
  }
  return r;
}

// --- fields -------------------------------------------------------------------------

// "a,b(c,d),e/f" -> {a: true, b: {c: true, d: true}, e: {f: true}}
function parseFields(text) {
  let i = 0;
  function list() {
    const out = {};
    for (;;) {
      let name = '';
      while (i < text.length && !',()'.includes(text[i])) name += text[i++];
      name = name.trim();
      if (!name) throw new Error('empty field');
      let sel = true;
      if (text[i] === '(') {
        i++;
        sel = list();
        if (text[i] !== ')') throw new Error('unclosed');
        i++;
      }
      // a/b is a(b)
      const parts = name.split('/');
      let node = out;
      for (let k = 0; k < parts.length - 1; k++) {
        node[parts[k]] = node[parts[k]] === true || !node[parts[k]] ? {} : node[parts[k]];
        node = node[parts[k]];
      }
      node[parts[parts.length - 1]] = sel;
      if (text[i] === ',') {
        i++;
        continue;
      }
      return out;
    }
  }
  const sel = list();
  if (i !== text.length) throw new Error('trailing');
  return sel;
}

function applyFields(value, sel) {
  if (sel === true) return value;
  if (Array.isArray(value)) return value.map((v) => applyFields(v, sel));
  if (value === null || typeof value !== 'object') return value;
  const out = {};
  if (sel['*']) return value;
  for (const [k, s] of Object.entries(sel)) {
    if (k in value) out[k] = applyFields(value[k], s);
  }
  return out;
}

// --- queries ------------------------------------------------------------------------

class QueryError extends Error {}

// The query language as far as Drive documents it for these terms: name = / != /
// contains, mimeType = / !=, 'id' in parents, trashed = true/false, joined by and,
// or, not and parentheses. Strings take \' and \\ and no other escape.
function tokenize(q) {
  const toks = [];
  let i = 0;
  while (i < q.length) {
    const c = q[i];
    if (/\s/.test(c)) {
      i++;
    } else if (c === "'") {
      let s = '';
      i++;
      for (;;) {
        if (i >= q.length) throw new QueryError('unterminated string');
        const d = q[i];
        if (d === '\\') {
          const e = q[i + 1];
          if (e === "'" || e === '\\') {
            s += e;
            i += 2;
            continue;
          }
          throw new QueryError('invalid escape');
        }
        if (d === "'") {
          i++;
          break;
        }
        s += d;
        i++;
      }
      toks.push({ t: 'str', v: s });
    } else if (c === '(' || c === ')') {
      toks.push({ t: c });
      i++;
    } else if (c === '!' && q[i + 1] === '=') {
      toks.push({ t: 'op', v: '!=' });
      i += 2;
    } else if (c === '=') {
      toks.push({ t: 'op', v: '=' });
      i++;
    } else if (/[A-Za-z]/.test(c)) {
      let w = '';
      while (i < q.length && /[A-Za-z]/.test(q[i])) w += q[i++];
      toks.push({ t: 'word', v: w });
    } else {
      throw new QueryError('unexpected character ' + c);
    }
  }
  return toks;
}

function parseQuery(q) {
  const toks = tokenize(q);
  let p = 0;
  const peek = () => toks[p];
  const take = () => toks[p++];
  const word = (w) => peek() && peek().t === 'word' && peek().v === w;
  function expr() {
    let left = conj();
    while (word('or')) {
      take();
      const right = conj();
      const l = left;
      left = (it) => l(it) || right(it);
    }
    return left;
  }
  function conj() {
    let left = unary();
    while (word('and')) {
      take();
      const right = unary();
      const l = left;
      left = (it) => l(it) && right(it);
    }
    return left;
  }
  function unary() {
    if (word('not')) {
      take();
      const inner = unary();
      return (it) => !inner(it);
    }
    if (peek() && peek().t === '(') {
      take();
      const e = expr();
      if (!peek() || take().t !== ')') throw new QueryError('unclosed parenthesis');
      return e;
    }
    return term();
  }
  function str() {
    const t = take();
    if (!t || t.t !== 'str') throw new QueryError('expected a string');
    return t.v;
  }
  function term() {
    const t = take();
    if (!t) throw new QueryError('unexpected end');
    if (t.t === 'str') {
      if (!word('in')) throw new QueryError('expected in');
      take();
      const f = take();
      if (!f || f.t !== 'word' || f.v !== 'parents') throw new QueryError('expected parents');
      const id = resolveParent(t.v);
      return (it) => it.parents.includes(id);
    }
    if (t.t !== 'word') throw new QueryError('unexpected token');
    if (t.v === 'trashed') {
      const op = take();
      const v = take();
      if (!op || op.t !== 'op' || !v || v.t !== 'word' || !['true', 'false'].includes(v.v)) {
        throw new QueryError('bad trashed term');
      }
      const want = v.v === 'true';
      return op.v === '=' ? (it) => it.trashed === want : (it) => it.trashed !== want;
    }
    if (t.v === 'name' || t.v === 'mimeType') {
      const field = t.v;
      if (word('contains')) {
        take();
        const s = str();
        return (it) => it[field].includes(s);
      }
      const op = take();
      if (!op || op.t !== 'op') throw new QueryError('expected an operator');
      const s = str();
      return op.v === '=' ? (it) => it[field] === s : (it) => it[field] !== s;
    }
    throw new QueryError('unknown term ' + t.v);
  }
  const e = expr();
  if (p !== toks.length) throw new QueryError('trailing tokens');
  return e;
}

// --- answers ------------------------------------------------------------------------

function googleError(code, status, message, reason) {
  return {
    error: {
      code,
      message,
      errors: [{ message, domain: 'global', reason: reason ?? status }],
      status,
    },
  };
}

function send(ctx, status, body, headers = {}) {
  const buf = Buffer.isBuffer(body)
    ? body
    : body === undefined
      ? Buffer.alloc(0)
      : Buffer.from(JSON.stringify(body));
  ctx.status = status;
  const h = { ...headers };
  if (!Buffer.isBuffer(body) && body !== undefined) h['Content-Type'] = 'application/json; charset=UTF-8';
  h['Content-Length'] = String(buf.length);
  const delay = ctx.path.startsWith('/_control/') ? 0 : state.replyDelayMs;
  if (delay > 0) setTimeout(() => write(ctx, status, h, buf), delay);
  else write(ctx, status, h, buf);
}

function write(ctx, status, h, buf) {
  if (ctx.res.destroyed) return;
  ctx.res.writeHead(status, h);
  if (ctx.trickle) {
    const { chunk, everyMs } = ctx.trickle;
    let off = 0;
    const step = () => {
      if (ctx.res.destroyed) return;
      if (off >= buf.length) {
        ctx.res.end();
        return;
      }
      ctx.res.write(buf.subarray(off, off + chunk));
      off += chunk;
      setTimeout(step, everyMs);
    };
    step();
  } else {
    ctx.res.end(buf);
  }
}

function badRequest(ctx, message) {
  send(ctx, 400, googleError(400, 'INVALID_ARGUMENT', message, 'badRequest'));
}

function notFound(ctx, id) {
  send(ctx, 404, googleError(404, 'NOT_FOUND', `File not found: ${id}.`, 'notFound'));
}

function fieldsOf(ctx, fallback) {
  const f = ctx.query.get('fields');
  if (f === null) return fallback;
  return parseFields(f);
}

function answerJson(ctx, status, value, fallback) {
  let sel;
  try {
    sel = fieldsOf(ctx, fallback);
  } catch (e) {
    badRequest(ctx, 'Invalid field selection ' + ctx.query.get('fields'));
    return;
  }
  send(ctx, status, applyFields(value, sel));
}

const DEFAULT_FILE_FIELDS = { kind: true, id: true, name: true, mimeType: true };
const DEFAULT_LIST_FIELDS = {
  kind: true,
  nextPageToken: true,
  incompleteSearch: true,
  files: DEFAULT_FILE_FIELDS,
};

function liveItem(id) {
  const item = state.items.get(resolveParent(id));
  return item && item.id !== rootId ? item : item;
}

function listFiles(ctx) {
  const q = ctx.query.get('q') ?? '';
  let pred = () => true;
  if (q) {
    try {
      pred = parseQuery(q);
    } catch (e) {
      badRequest(ctx, 'Invalid Value');
      return;
    }
  }
  const spaces = ctx.query.get('spaces');
  if (spaces !== null && spaces !== 'drive') {
    badRequest(ctx, 'Invalid Value');
    return;
  }
  let pageSize = 100;
  if (ctx.query.get('pageSize') !== null) {
    pageSize = Number(ctx.query.get('pageSize'));
    if (!Number.isInteger(pageSize) || pageSize < 1 || pageSize > 1000) {
      badRequest(ctx, 'Invalid Value');
      return;
    }
  }
  const key = q;
  let offset = 0;
  const pt = ctx.query.get('pageToken');
  if (pt !== null) {
    const known = state.pageTokens.get(pt);
    if (!known || known.key !== key) {
      badRequest(ctx, 'Invalid Value');
      return;
    }
    offset = known.offset;
  }
  const matches = state.order
    .map((id) => state.items.get(id))
    .filter((it) => it && it.id !== rootId && pred(it));
  const page = matches.slice(offset, offset + pageSize);
  const out = { kind: 'drive#fileList', incompleteSearch: false, files: page.map(resource) };
  if (offset + pageSize < matches.length) {
    const tok = opaque('pg');
    state.pageTokens.set(tok, { key, offset: offset + pageSize });
    out.nextPageToken = tok;
  }
  answerJson(ctx, 200, out, DEFAULT_LIST_FIELDS);
}

function generateIds(ctx) {
  let count = 10;
  if (ctx.query.get('count') !== null) {
    count = Number(ctx.query.get('count'));
    if (!Number.isInteger(count) || count < 1 || count > 1000) return badRequest(ctx, 'Invalid Value');
  }
  const space = ctx.query.get('space') ?? 'drive';
  const type = ctx.query.get('type') ?? 'files';
  if (space !== 'drive' || (type !== 'files' && type !== 'shortcuts')) {
    return badRequest(ctx, 'Invalid Value');
  }
  const ids = [];
  for (let i = 0; i < count; i++) {
    const id = newId();
    state.generated.add(id);
    ids.push(id);
  }
  answerJson(ctx, 200, { kind: 'drive#generatedIds', space, ids }, true);
}

function getFile(ctx, id) {
  const item = state.items.get(resolveParent(id));
  if (!item) return notFound(ctx, id);
  if (ctx.query.get('alt') === 'media') {
    if (item.mimeType === FOLDER || isGoogleType(item.mimeType)) {
      send(
        ctx,
        403,
        googleError(
          403,
          'PERMISSION_DENIED',
          'Only files with binary content can be downloaded. Use Export with Docs Editors files.',
          'fileNotDownloadable',
        ),
      );
      return;
    }
    send(ctx, 200, item.content, { 'Content-Type': item.mimeType });
    return;
  }
  answerJson(ctx, 200, resource(item), DEFAULT_FILE_FIELDS);
}

function parseJsonBody(ctx) {
  if (ctx.body.length === 0) return {};
  try {
    const v = JSON.parse(ctx.body.toString('utf8'));
    if (v === null || typeof v !== 'object' || Array.isArray(v)) throw new Error('not an object');
    return v;
  } catch (e) {
    return undefined;
  }
}

function checkParents(meta) {
  if (meta.parents === undefined) return true;
  if (!Array.isArray(meta.parents) || meta.parents.length > 1) return false;
  return meta.parents.every((p) => typeof p === 'string' && state.items.has(resolveParent(p)));
}

function createFile(ctx, meta, content) {
  if (meta.name !== undefined && typeof meta.name !== 'string') return badRequest(ctx, 'Invalid name');
  if (meta.id !== undefined) {
    if (typeof meta.id === 'string' && state.items.has(meta.id)) {
      send(
        ctx,
        409,
        googleError(409, 'ALREADY_EXISTS', 'A file already exists with the provided ID.', 'duplicate'),
      );
      return undefined;
    }
    if (typeof meta.id !== 'string' || !state.generated.has(meta.id)) {
      send(
        ctx,
        400,
        googleError(400, 'INVALID_ARGUMENT', 'The provided file ID is not usable.', 'fileIdNotUsable'),
      );
      return undefined;
    }
  }
  if (!checkParents(meta)) return notFound(ctx, String(meta.parents));
  const item = makeItem({
    id: meta.id,
    name: meta.name,
    mimeType: meta.mimeType,
    parents: meta.parents,
    content,
  });
  return item;
}

// multipart/related: the metadata part (JSON) and the media part.
function parseMultipart(ctx) {
  const ct = ctx.req.headers['content-type'] ?? '';
  const m = /^multipart\/related;\s*boundary=("?)([^";]+)\1\s*$/i.exec(ct);
  if (!m) return undefined;
  const boundary = m[2];
  const body = ctx.body;
  const delim = Buffer.from('--' + boundary);
  const parts = [];
  if (body.indexOf(delim) !== 0) return undefined;
  let pos = delim.length;
  for (;;) {
    if (body.subarray(pos, pos + 2).toString() === '--') {
      const rest = body.subarray(pos + 2).toString('latin1');
      if (rest !== '' && rest !== '\r\n') return undefined;
      break;
    }
    if (body.subarray(pos, pos + 2).toString() !== '\r\n') return undefined;
    pos += 2;
    const headEnd = body.indexOf('\r\n\r\n', pos);
    if (headEnd < 0) return undefined;
    const headers = {};
    for (const line of body.subarray(pos, headEnd).toString('latin1').split('\r\n')) {
      const c = line.indexOf(':');
      if (c <= 0) return undefined;
      headers[line.slice(0, c).trim().toLowerCase()] = line.slice(c + 1).trim();
    }
    const next = body.indexOf(Buffer.concat([Buffer.from('\r\n'), delim]), headEnd + 4);
    if (next < 0) return undefined;
    parts.push({ headers, data: body.subarray(headEnd + 4, next) });
    pos = next + 2 + delim.length;
  }
  if (parts.length !== 2) return undefined;
  if (!/^application\/json/i.test(parts[0].headers['content-type'] ?? '')) return undefined;
  let meta;
  try {
    meta = JSON.parse(parts[0].data.toString('utf8'));
  } catch (e) {
    return undefined;
  }
  if (meta === null || typeof meta !== 'object' || Array.isArray(meta)) return undefined;
  return { meta, media: Buffer.from(parts[1].data) };
}

function updateMeta(item, meta) {
  if (meta.trashed !== undefined) {
    if (typeof meta.trashed !== 'boolean') return false;
    item.trashed = meta.trashed;
  }
  if (meta.name !== undefined) {
    if (typeof meta.name !== 'string') return false;
    item.name = meta.name;
  }
  item.modifiedTime = Date.now();
  recordChange(item.id);
  return true;
}

function handleDrive(ctx) {
  const { method, path } = ctx;
  const api = '/drive/v3';
  const upload = '/upload/drive/v3';
  let m;
  if (method === 'GET' && path === api + '/files') return listFiles(ctx);
  if (method === 'GET' && path === api + '/files/generateIds') return generateIds(ctx);
  if (method === 'GET' && (m = path.match(/^\/drive\/v3\/files\/([^/]+)$/))) {
    return getFile(ctx, decodeURIComponent(m[1]));
  }
  if (method === 'POST' && path === api + '/files') {
    const meta = parseJsonBody(ctx);
    if (meta === undefined) return badRequest(ctx, 'Invalid JSON payload received.');
    const item = createFile(ctx, meta, Buffer.alloc(0));
    if (!item) return;
    return answerJson(ctx, 200, resource(item), DEFAULT_FILE_FIELDS);
  }
  if (method === 'POST' && path === upload + '/files') {
    const type = ctx.query.get('uploadType');
    if (type === 'multipart') {
      const parsed = parseMultipart(ctx);
      if (!parsed) return badRequest(ctx, 'Malformed multipart body.');
      const item = createFile(ctx, parsed.meta, parsed.media);
      if (!item) return;
      return answerJson(ctx, 200, resource(item), DEFAULT_FILE_FIELDS);
    }
    if (type === 'media') {
      const item = createFile(ctx, {}, ctx.body);
      return answerJson(ctx, 200, resource(item), DEFAULT_FILE_FIELDS);
    }
    return badRequest(ctx, 'Invalid uploadType');
  }
  if (method === 'PATCH' && (m = path.match(/^\/drive\/v3\/files\/([^/]+)$/))) {
    const item = state.items.get(resolveParent(decodeURIComponent(m[1])));
    if (!item) return notFound(ctx, m[1]);
    const meta = parseJsonBody(ctx);
    if (meta === undefined || !updateMeta(item, meta)) {
      return badRequest(ctx, 'Invalid JSON payload received.');
    }
    return answerJson(ctx, 200, resource(item), DEFAULT_FILE_FIELDS);
  }
  if (method === 'PATCH' && (m = path.match(/^\/upload\/drive\/v3\/files\/([^/]+)$/))) {
    const item = state.items.get(resolveParent(decodeURIComponent(m[1])));
    if (!item) return notFound(ctx, m[1]);
    if (ctx.query.get('uploadType') !== 'media') return badRequest(ctx, 'Invalid uploadType');
    if (item.mimeType === FOLDER) return badRequest(ctx, 'A folder has no content.');
    item.content = Buffer.from(ctx.body);
    item.modifiedTime = Date.now();
    recordChange(item.id);
    return answerJson(ctx, 200, resource(item), DEFAULT_FILE_FIELDS);
  }
  if (method === 'DELETE' && (m = path.match(/^\/drive\/v3\/files\/([^/]+)$/))) {
    const id = decodeURIComponent(m[1]);
    const item = state.items.get(id);
    if (!item || item.id === rootId) return notFound(ctx, id);
    // Deletes the item and, like Drive, everything below it.
    const gone = [id];
    for (let i = 0; i < gone.length; i++) {
      for (const it of state.items.values()) {
        if (it.parents.includes(gone[i])) gone.push(it.id);
      }
    }
    for (const g of gone) {
      state.items.delete(g);
      recordChange(g);
    }
    return send(ctx, 204);
  }
  if (method === 'GET' && path === api + '/changes/startPageToken') {
    const tok = opaque('ch');
    state.changeTokens.set(tok, state.changes.length);
    return answerJson(ctx, 200, { kind: 'drive#startPageToken', startPageToken: tok }, true);
  }
  if (method === 'GET' && path === api + '/changes') {
    const pt = ctx.query.get('pageToken');
    if (pt === null) return badRequest(ctx, 'Required parameter: pageToken');
    if (!state.changeTokens.has(pt)) {
      return send(ctx, 410, googleError(410, 'GONE', 'The page token is no longer valid.', 'gone'));
    }
    let pageSize = 100;
    if (ctx.query.get('pageSize') !== null) {
      pageSize = Number(ctx.query.get('pageSize'));
      if (!Number.isInteger(pageSize) || pageSize < 1 || pageSize > 1000) {
        return badRequest(ctx, 'Invalid Value');
      }
    }
    const from = state.changeTokens.get(pt);
    const slice = state.changes.slice(from, from + pageSize);
    const out = {
      kind: 'drive#changeList',
      changes: slice.map((c) => ({
        kind: 'drive#change',
        changeType: 'file',
        fileId: c.fileId,
        time: c.time,
        removed: !state.items.has(c.fileId),
      })),
    };
    const tok = opaque('ch');
    if (from + pageSize < state.changes.length) {
      state.changeTokens.set(tok, from + pageSize);
      out.nextPageToken = tok;
    } else {
      state.changeTokens.set(tok, state.changes.length);
      out.newStartPageToken = tok;
    }
    return answerJson(ctx, 200, out, true);
  }
  if (method === 'GET' && path === api + '/about') {
    if (ctx.query.get('fields') === null) {
      return badRequest(ctx, "The 'fields' parameter is required for this method.");
    }
    return answerJson(
      ctx,
      200,
      {
        kind: 'drive#about',
        user: {
          kind: 'drive#user',
          displayName: 'Test User',
          emailAddress: 'test.user@example.com',
          me: true,
        },
      },
      true,
    );
  }
  return send(ctx, 404, googleError(404, 'NOT_FOUND', 'Not Found', 'notFound'));
}

function authorised(ctx) {
  const h = ctx.req.headers['authorization'] ?? '';
  const m = /^Bearer (.+)$/.exec(h);
  if (!m || !state.tokens.has(m[1])) return false;
  const exp = state.tokens.get(m[1]);
  return exp === null || Date.now() < exp;
}

function matchFault(ctx) {
  for (const f of state.faults) {
    if (f.times <= 0) continue;
    if (f.method && f.method !== ctx.method) continue;
    if (f.path && !ctx.path.startsWith(f.path)) continue;
    if (f.query && !ctx.rawQuery.includes(f.query)) continue;
    f.times--;
    return f;
  }
  return undefined;
}

// --- OAuth ------------------------------------------------------------------------

function oauthError(ctx, status, error, description) {
  send(ctx, status, { error, error_description: description });
}

function clientOk(params) {
  const id = params.get('client_id');
  if (!state.oauth.clients.has(id)) return false;
  const secret = state.oauth.clients.get(id);
  return secret === null || params.get('client_secret') === secret;
}

function issueAccess() {
  const token = 'ya29.' + crypto.randomBytes(24).toString('base64url');
  const life = state.oauth.expiresIn;
  state.tokens.set(token, life === null ? null : Date.now() + life * 1000);
  return token;
}

function authorize(ctx) {
  const q = ctx.query;
  const clientId = q.get('client_id');
  const redirect = q.get('redirect_uri');
  if (!state.oauth.clients.has(clientId) || !redirect) {
    return send(ctx, 400, Buffer.from('Error 401: invalid_client'), { 'Content-Type': 'text/plain' });
  }
  const target = new URL(redirect);
  const st = q.get('state');
  if (q.get('response_type') !== 'code' || q.get('code_challenge_method') !== 'S256' || !q.get('code_challenge')) {
    target.searchParams.set('error', 'invalid_request');
  } else if (state.oauth.deny) {
    target.searchParams.set('error', 'access_denied');
  } else {
    const code = '4/' + crypto.randomBytes(18).toString('base64url');
    state.oauth.codes.set(code, {
      clientId,
      redirectUri: redirect,
      challenge: q.get('code_challenge'),
      scope: q.get('scope') ?? '',
    });
    target.searchParams.set('code', code);
    target.searchParams.set('scope', q.get('scope') ?? '');
  }
  if (st !== null) target.searchParams.set('state', st);
  ctx.status = 302;
  ctx.res.writeHead(302, { Location: target.toString(), 'Content-Length': '0' });
  ctx.res.end();
}

function token(ctx) {
  if (!(ctx.req.headers['content-type'] ?? '').startsWith('application/x-www-form-urlencoded')) {
    return oauthError(ctx, 400, 'invalid_request', 'Bad Request');
  }
  const p = new URLSearchParams(ctx.body.toString('utf8'));
  if (!clientOk(p)) return oauthError(ctx, 401, 'invalid_client', 'Unauthorized');
  const grant = p.get('grant_type');
  const life = state.oauth.expiresIn;
  if (grant === 'authorization_code') {
    const code = state.oauth.codes.get(p.get('code'));
    state.oauth.codes.delete(p.get('code'));
    if (!code || code.clientId !== p.get('client_id')) {
      return oauthError(ctx, 400, 'invalid_grant', 'Malformed auth code.');
    }
    if (code.redirectUri !== p.get('redirect_uri')) {
      return oauthError(ctx, 400, 'redirect_uri_mismatch', 'Bad Request');
    }
    const verifier = p.get('code_verifier') ?? '';
    const challenge = crypto.createHash('sha256').update(verifier).digest('base64url');
    if (challenge !== code.challenge) {
      return oauthError(ctx, 400, 'invalid_grant', 'Invalid code verifier.');
    }
    const refresh = '1//' + crypto.randomBytes(24).toString('base64url');
    state.oauth.refresh.set(refresh, code.clientId);
    const out = { access_token: issueAccess(), refresh_token: refresh, scope: code.scope, token_type: 'Bearer' };
    if (life !== null) out.expires_in = life;
    return send(ctx, 200, out);
  }
  if (grant === 'refresh_token') {
    const owner = state.oauth.refresh.get(p.get('refresh_token'));
    if (owner === undefined || (owner !== null && owner !== p.get('client_id'))) {
      return oauthError(ctx, 400, 'invalid_grant', 'Token has been expired or revoked.');
    }
    const out = { access_token: issueAccess(), scope: 'https://www.googleapis.com/auth/drive.file', token_type: 'Bearer' };
    if (life !== null) out.expires_in = life;
    return send(ctx, 200, out);
  }
  return oauthError(ctx, 400, 'unsupported_grant_type', 'Invalid grant_type: ' + grant);
}

// --- control ------------------------------------------------------------------------

function control(ctx) {
  const { method, path } = ctx;
  const body = parseJsonBody(ctx) ?? {};
  if (method === 'POST' && path === '/_control/tokens') {
    for (const [t, exp] of Object.entries(body.tokens ?? {})) state.tokens.set(t, exp);
    return send(ctx, 200, { ok: true });
  }
  if (method === 'POST' && path === '/_control/oauth') {
    for (const [id, secret] of Object.entries(body.clients ?? {})) state.oauth.clients.set(id, secret);
    for (const t of body.refreshTokens ?? []) state.oauth.refresh.set(t, null);
    for (const t of body.revoke ?? []) state.oauth.refresh.delete(t);
    if ('expiresIn' in body) state.oauth.expiresIn = body.expiresIn;
    if ('deny' in body) state.oauth.deny = body.deny;
    return send(ctx, 200, { ok: true });
  }
  if (method === 'POST' && path === '/_control/faults') {
    for (const f of body.faults ?? []) state.faults.push({ times: 1, ...f });
    return send(ctx, 200, { ok: true });
  }
  if (method === 'POST' && path === '/_control/seed') {
    const ids = [];
    for (const s of body.items ?? []) {
      const item = makeItem({
        name: s.name,
        mimeType: s.mimeType ?? (s.folder ? FOLDER : undefined),
        parents: s.parents,
        content: s.content !== undefined ? Buffer.from(s.content, 'base64') : undefined,
        modifiedTime: s.modifiedTime !== undefined ? Date.parse(s.modifiedTime) : undefined,
        trashed: s.trashed,
      });
      ids.push(item.id);
    }
    return send(ctx, 200, { ids, rootId });
  }
  if (method === 'GET' && path === '/_control/items') {
    const items = state.order
      .map((id) => state.items.get(id))
      .filter(Boolean)
      .map((it) => ({ ...resource(it), content: it.content.toString('base64') }));
    return send(ctx, 200, { rootId, items });
  }
  if (method === 'GET' && path === '/_control/log') {
    return send(ctx, 200, { connections: state.connections, requests: state.log });
  }
  if (method === 'POST' && path === '/_control/latency') {
    state.replyDelayMs = Math.max(0, Number(body.ms) || 0);
    return send(ctx, 200, { ok: true });
  }
  if (method === 'POST' && path === '/_control/clear') {
    state.log = [];
    state.connections = 0;
    state.faults = [];
    return send(ctx, 200, { ok: true });
  }
  return send(ctx, 404, { error: 'no such control' });
}

// --- the server ---------------------------------------------------------------------

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const ctx = {
      req,
      res,
      method: req.method,
      path: url.pathname,
      rawQuery: url.search.slice(1),
      query: url.searchParams,
      body: Buffer.concat(chunks),
      status: 0,
      trickle: undefined,
    };
    if (ctx.path.startsWith('/_control/')) {
      control(ctx);
      return;
    }
    const entry = {
      t: nowMs(),
      method: ctx.method,
      path: ctx.path,
      query: ctx.rawQuery,
      conn: req.socket.connId,
      auth: req.headers['authorization'] ?? '',
      contentType: req.headers['content-type'] ?? '',
      bodyLength: ctx.body.length,
      body: ctx.body.length <= 1 << 20 ? ctx.body.toString('base64') : '',
      status: 0,
      fault: '',
    };
    state.log.push(entry);
    const fault = matchFault(ctx);
    if (fault) entry.fault = fault.action;
    if (fault && fault.action === 'drop') {
      req.socket.destroy();
      return;
    }
    if (fault && fault.action === 'status') {
      entry.status = fault.status;
      send(ctx, fault.status, fault.body ?? googleError(fault.status, 'FAULT', 'Scripted fault'));
      return;
    }
    if (fault && fault.action === 'expire') {
      const m = /^Bearer (.+)$/.exec(req.headers['authorization'] ?? '');
      if (m) state.tokens.set(m[1], 0);
    }
    if (fault && fault.action === 'trickle') ctx.trickle = { chunk: fault.chunk ?? 1, everyMs: fault.everyMs ?? 100 };
    if (ctx.method === 'GET' && ctx.path === '/o/oauth2/v2/auth') {
      authorize(ctx);
      entry.status = ctx.status;
      return;
    }
    if (ctx.method === 'POST' && ctx.path === '/token') {
      token(ctx);
      entry.status = ctx.status;
      return;
    }
    if (!authorised(ctx)) {
      entry.status = 401;
      send(
        ctx,
        401,
        googleError(
          401,
          'UNAUTHENTICATED',
          'Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other valid authentication credential.',
          'authError',
        ),
        { 'WWW-Authenticate': 'Bearer realm="https://accounts.google.com/"' },
      );
      return;
    }
    if (fault && fault.action === 'lost') {
      // Carried out, but the answer never arrives.
      const realSend = res.writeHead.bind(res);
      res.writeHead = () => {
        req.socket.destroy();
        return res;
      };
      res.end = () => res;
      res.write = () => true;
      void realSend;
    }
    try {
      handleDrive(ctx);
    } catch (e) {
      send(ctx, 500, googleError(500, 'INTERNAL', String(e)));
    }
    entry.status = ctx.status;
  });
});

let nextConn = 1;
server.on('connection', (socket) => {
  socket.connId = nextConn++;
  state.connections++;
});
server.keepAliveTimeout = 60_000;

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port, rootId }) + '\n');
});

// Ends with the test that started it.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();

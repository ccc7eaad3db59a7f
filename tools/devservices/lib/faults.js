// Fault switches for the tests. Each switch names an endpoint and a kind and
// stays on for a number of calls ("times"; 0 = until reset).

export const ENDPOINTS = new Set([
  'head', 'holdings', 'service', 'product', 'download', 'cover', 'bridge', 'annotation',
  'remote-settings', 'token', 'userinfo', 'auth', 'logout', 'certs', 'discovery', 'sso-logout', '*',
]);
export const KINDS = new Set([
  '401', '500', 'drop', 'no-length', 'slow',
  'corrupt-zip', 'zip-slip', 'zip-absolute', 'zip-symlink', 'refuse-refresh',
  'no-session', 'login-refused',
]);
const STATUS_KINDS = new Set(['401', '500']);
const BODY_KINDS = new Set(['drop', 'no-length', 'slow']);
const ZIP_KINDS = new Set(['corrupt-zip', 'zip-slip', 'zip-absolute', 'zip-symlink']);

// "hang": no answer at all, the connection stays open (a server that stalls). The
// identity endpoints also take "drop" (closed without an answer) and "slow" (the answer
// waits intervalMs); see identityDelay().
KINDS.add('hang');
BODY_KINDS.add('hang');
// "stall": the headers and the first part of the body (dropAfterBytes, default half),
// then nothing more while the connection stays open: a server that stops sending.
// "zip-bomb": a download whose entry claims far more unpacked bytes than it holds.
KINDS.add('stall');
BODY_KINDS.add('stall');
KINDS.add('zip-bomb');
ZIP_KINDS.add('zip-bomb');
// "change": the package answered now is replaced by a new revision right afterwards, so
// the next request finds it changed (other bytes, other validators).
KINDS.add('change');
// "oauth-error": an identity endpoint answers `status` (default 400) with the OAuth error
// body {"error": `error`} (default "invalid_request"), also inside a success status.
KINDS.add('oauth-error');
STATUS_KINDS.add('oauth-error');
const OAUTH_ERROR_ENDPOINTS = new Set(['token', 'userinfo', 'logout']);

export class Faults {
  constructor() { this.list = []; }

  add(wanted) {
    const endpoint = String(wanted.endpoint || '');
    const kind = String(wanted.kind || '');
    if (!KINDS.has(kind)) throw new Error(`unknown kind "${kind}"`);
    if (kind === 'refuse-refresh') {
      if (endpoint && endpoint !== 'token') throw new Error('refuse-refresh applies to the endpoint "token" only');
    } else if (!ENDPOINTS.has(endpoint)) {
      throw new Error(`unknown endpoint "${endpoint}"`);
    }
    if ((ZIP_KINDS.has(kind) || kind === 'change') && endpoint !== 'download') throw new Error(`${kind} applies to the endpoint "download" only`);
    // Annotation login: a bridge answer without a session, a login refused with a code.
    if (kind === 'no-session' && endpoint !== 'bridge') throw new Error('no-session applies to the endpoint "bridge" only');
    if (kind === 'login-refused' && endpoint !== 'annotation') throw new Error('login-refused applies to the endpoint "annotation" only');
    if (kind === 'oauth-error' && !OAUTH_ERROR_ENDPOINTS.has(endpoint)) throw new Error('oauth-error applies to "token", "userinfo" and "logout" only');
    const status = wanted.status !== undefined ? Number(wanted.status) : 400;
    if (kind === 'oauth-error' && (!Number.isInteger(status) || status < 200 || status > 599)) throw new Error('status must be an HTTP status');
    // "401" means "answer 401 once" unless told otherwise.
    const times = wanted.times !== undefined ? Number(wanted.times) : (kind === '401' ? 1 : 0);
    if (!Number.isInteger(times) || times < 0) throw new Error('times must be a whole number >= 0');
    const fault = {
      endpoint: kind === 'refuse-refresh' ? 'token' : endpoint, kind, times, used: 0,
      chunkBytes: Math.max(1, Number(wanted.chunkBytes) || 512),
      intervalMs: Math.max(1, Number(wanted.intervalMs) || 100),
      dropAfterBytes: wanted.dropAfterBytes !== undefined ? Math.max(0, Number(wanted.dropAfterBytes)) : undefined,
      messageCode: wanted.messageCode !== undefined ? String(wanted.messageCode) : '17',
      status,
      error: wanted.error !== undefined ? String(wanted.error) : 'invalid_request',
      // zip-slip, zip-absolute: the hostile entry's name, so a test knows where it aims.
      entry: wanted.entry !== undefined ? String(wanted.entry) : undefined,
    };
    if (fault.entry !== undefined && !['zip-slip', 'zip-absolute'].includes(kind)) throw new Error('entry applies to zip-slip and zip-absolute only');
    if (kind === 'zip-slip' && fault.entry !== undefined && !fault.entry.split('/').includes('..')) throw new Error('a zip-slip entry must contain ".."');
    if (kind === 'zip-absolute' && fault.entry !== undefined && !fault.entry.startsWith('/')) throw new Error('a zip-absolute entry must start with "/"');
    this.list.push(fault);
    return fault;
  }

  reset() { this.list = []; }

  find(endpoint, predicate) {
    return this.list.find((f) => (f.endpoint === endpoint || f.endpoint === '*') && predicate(f.kind));
  }

  active(endpoint, kind) { return Boolean(this.find(endpoint, (k) => k === kind)); }

  take(fault) {
    fault.used += 1;
    if (fault.times > 0 && fault.used >= fault.times) this.list.splice(this.list.indexOf(fault), 1);
    return fault;
  }

  consume(endpoint, kind) {
    const f = this.find(endpoint, (k) => k === kind);
    return f ? this.take(f) : undefined;
  }

  status(endpoint) {
    const f = this.find(endpoint, (k) => STATUS_KINDS.has(k));
    return f ? this.take(f) : undefined;
  }

  body(endpoint) {
    const f = this.find(endpoint, (k) => BODY_KINDS.has(k));
    return f ? this.take(f) : undefined;
  }

  zip(endpoint) {
    const f = this.find(endpoint, (k) => ZIP_KINDS.has(k));
    return f ? this.take(f) : undefined;
  }

  toJSON() { return this.list.map(({ endpoint, kind, times, used }) => ({ endpoint, kind, times, used })); }
}

// For an identity endpoint: what a body fault does to its answer, which the provider
// writes itself. Returns 'hang' or 'drop' (the caller answers nothing), a delay in ms
// for 'slow', or 0.
export function identityDelay(faults, endpoint) {
  const f = faults.body(endpoint);
  if (!f || f.kind === 'no-length') return 0;
  return f.kind === 'slow' ? f.intervalMs : f.kind;
}

// Writes a body, honouring a body fault (no length, slow drip, drop mid-body). `seen`,
// when given, counts the body bytes handed to the connection (seen.bytes).
export function writeBody(res, status, headers, body, fault, seen = {}) {
  const h = { ...headers };
  seen.bytes = 0;
  const write = (part, done) => { seen.bytes += part.length; return res.write(part, done); };
  const end = (part) => { seen.bytes += part.length; res.end(part); };
  if (fault?.kind === 'hang') return; // never answers; the connection stays open
  if (!fault) {
    res.writeHead(status, { ...h, 'Content-Length': body.length });
    end(body);
    return;
  }
  if (fault.kind === 'no-length') {
    delete h['Content-Length'];
    // Chunked transfer: the client never learns the total.
    res.writeHead(status, h);
    const half = Math.floor(body.length / 2);
    write(body.subarray(0, half));
    setTimeout(() => end(body.subarray(half)), 20);
    return;
  }
  if (fault.kind === 'drop') {
    res.writeHead(status, { ...h, 'Content-Length': body.length });
    const cut = fault.dropAfterBytes !== undefined ? Math.min(fault.dropAfterBytes, body.length - 1) : Math.floor(body.length / 2);
    write(body.subarray(0, cut), () => setTimeout(() => res.socket?.destroy(), 50));
    return;
  }
  if (fault.kind === 'stall') {
    res.writeHead(status, { ...h, 'Content-Length': body.length });
    const cut = fault.dropAfterBytes !== undefined ? Math.min(fault.dropAfterBytes, body.length - 1) : Math.floor(body.length / 2);
    write(body.subarray(0, cut));
    return;
  }
  // slow
  res.writeHead(status, { ...h, 'Content-Length': body.length });
  let pos = 0;
  const step = () => {
    if (res.destroyed) return;
    const next = body.subarray(pos, pos + fault.chunkBytes);
    pos += next.length;
    if (pos >= body.length) { end(next); return; }
    write(next);
    setTimeout(step, fault.intervalMs);
  };
  step();
}

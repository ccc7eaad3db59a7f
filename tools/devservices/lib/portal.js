// Catalogue and rights server, content delivery, bridge, annotation service,
// remote settings file and the loopback-only admin switches.

import crypto from 'node:crypto';
import {
  PRODUCTS, ACCOUNTS, DEMO_SERVICE_ID, PUBLISHED, MODIFIED, MODIFIED_UPDATE,
  buildPackages, bulkRecord, revisedRecord, faultZip, cover, serviceKey,
} from './content.js';
import { writeBody } from './faults.js';
import { readBody, sendJson, sendHtml, escapeHtml, isLoopback } from './http.js';

export const HOLDINGS_PATH = '/drm/api/1.0/holdings';
export const PRODUCT_PATH = '/catalog/api/1.0/public/produkt';
export const PACKAGE_PATH = '/cdn/pakete/';
// Where the "redirectHost" setting sends downloads: signed addresses, no token needed.
export const EXTERN_PATH = '/cdn/extern/';
export const COVER_PATH = '/cdn/cover/';
export const STATIC_PATH = '/static';
export const REMOTE_SETTINGS_FILES = ['update_config_macos.json', 'update_config_windows.json'];
export const COOKIE_DOMAIN = 'velmo.test';

const DEFAULT_REMOTE_SETTINGS = {
  version: 1,
  updateTitle: 'Neue Version verfügbar',
  updateText: 'Eine neue Version von Velmo Lernen steht zum Herunterladen bereit.',
  forceUpdate: false,
  forceUpdateDebug: false,
  infoUpdate: false,
  infoUpdateDebug: false,
};

export function createPortal({ base, identity, faults, annotationUser, annotationPassword }) {
  const packages = buildPackages();
  const urlSecret = crypto.randomBytes(32);
  const state = {
    updateAvailable: false,
    // When the update switch went on: the updated packages are newer than anything a
    // client installed before (a fixed date would lie in the past of today's installs).
    updatedAt: null,
    downloadUrlTtl: 300,
    remoteSettings: { ...DEFAULT_REMOTE_SETTINGS },
    bridgeSessions: new Map(),
    downloads: [],
    // Test settings (null: off): the service id the service replies name, one file
    // name for every package address, another host name that downloads are sent to.
    serviceId: null,
    archiveName: null,
    redirectHost: null,
    // Extra small files in every base package (0: none).
    bulkFiles: 0,
    // Package downloads answer Range requests (206); off: always the whole body (200).
    ranges: true,
    // Which validators a package answer carries: "both", "etag", "last-modified", "none".
    validators: 'both',
    // Revision of each package file (the "change" fault moves it on); 0: as built.
    revisions: {},
    // Package answers whose body is still being sent.
    openDownloads: 0,
  };
  const bulkRecords = new Map();

  // The package as served now: with the "bulkFiles" setting, a base package grows; a
  // package the "change" fault moved on carries its revision.
  function served(record) {
    let current = record;
    if (state.bulkFiles && record.kind === 'base') {
      const key = `${record.file}#${state.bulkFiles}`;
      if (!bulkRecords.has(key)) bulkRecords.set(key, bulkRecord(record, state.bulkFiles));
      current = bulkRecords.get(key);
    }
    const revision = state.revisions[record.file] || 0;
    if (!revision) return current;
    const key = `${record.file}#${state.bulkFiles}#r${revision}`;
    if (!bulkRecords.has(key)) bulkRecords.set(key, revisedRecord(current, revision));
    return bulkRecords.get(key);
  }

  // The validators of a package as served: a strong ETag from its bytes, and a date
  // that moves with each revision.
  function validators(record) {
    const h = {};
    if (state.validators === 'both' || state.validators === 'etag') h.ETag = `"${record.hash.slice(0, 32)}"`;
    if (state.validators === 'both' || state.validators === 'last-modified') {
      h['Last-Modified'] = new Date(Date.parse(MODIFIED) + (record.revision || 0) * 60000).toUTCString();
    }
    return h;
  }

  // "bytes=N-" or "bytes=N-M" (one range only); null for anything else.
  function parseRange(header, size) {
    const m = /^bytes=(\d+)-(\d*)$/.exec(String(header || '').trim());
    if (!m) return null;
    const start = Number(m[1]);
    const end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
    return { start, end, satisfiable: start < size && start <= end };
  }

  const productByNumber = (n) => PRODUCTS.find((p) => p.productNumber === n);
  const productById = (id) => PRODUCTS.find((p) => p.dienstId === id);

  function sign(file, expires) {
    return crypto.createHmac('sha256', urlSecret).update(`${file}\n${expires}`).digest('hex').slice(0, 32);
  }

  function packageUrl(record) {
    const expires = Math.floor(Date.now() / 1000) + state.downloadUrlTtl;
    // With "archiveName" every address ends in the same file name: <file>/<archiveName>.
    const name = state.archiveName ? `${record.file}/${encodeURIComponent(state.archiveName)}` : record.file;
    return `${base}${PACKAGE_PATH}${name}?expires=${expires}&sig=${sign(record.file, expires)}`;
  }

  // The package file an address names, with or without the "archiveName" suffix.
  function packageFile(rest) {
    const slash = rest.indexOf('/');
    return decodeURIComponent(slash < 0 ? rest : rest.slice(0, slash));
  }

  function signatureOk(file, url) {
    const expires = Number(url.searchParams.get('expires'));
    const sig = url.searchParams.get('sig') || '';
    const good = sign(file, expires);
    if (!Number.isFinite(expires) || sig.length !== good.length || !crypto.timingSafeEqual(Buffer.from(sig), Buffer.from(good))) {
      return 'forbidden';
    }
    return expires < Date.now() / 1000 ? 'expired' : '';
  }

  function headersSeen(req) {
    return {
      host: req.headers.host,
      authorization: req.headers.authorization !== undefined,
      cookieDomainHeader: req.headers[`.${COOKIE_DOMAIN}`] !== undefined,
    };
  }

  // A package like a CDN serves it: validators, Range with If-Range (a changed package
  // answers 200 with the whole body), 416 for a range beyond the end. `seen` is the
  // entry of state.downloads for this request.
  function sendPackage(req, res, record, seen) {
    const zipFault = faults.zip('download');
    const current = served(record);
    const body = zipFault ? faultZip(zipFault.kind, record.product, zipFault.entry) : current.zip;
    const headers = { 'Content-Type': 'application/zip', 'Content-Disposition': `attachment; filename="${record.file}"` };
    if (!zipFault) Object.assign(headers, validators(current));
    if (state.ranges) headers['Accept-Ranges'] = 'bytes';
    // Served now; the next request finds the package changed.
    if (faults.consume('download', 'change')) state.revisions[record.file] = (current.revision || 0) + 1;
    if (req.method === 'HEAD') { res.writeHead(200, { ...headers, 'Content-Length': body.length }); res.end(); return; }

    let status = 200;
    let part = body;
    const range = state.ranges && req.headers.range !== undefined ? parseRange(req.headers.range, body.length) : null;
    const ifRange = req.headers['if-range'];
    const unchanged = ifRange === undefined || ifRange === headers.ETag || ifRange === headers['Last-Modified'];
    seen.range = req.headers.range ?? null;
    seen.ifRange = ifRange ?? null;
    if (range && unchanged) {
      if (!range.satisfiable) {
        seen.status = 416;
        seen.bytes = 0;
        res.writeHead(416, { ...headers, 'Content-Range': `bytes */${body.length}`, 'Content-Length': 0 });
        res.end();
        return;
      }
      status = 206;
      part = body.subarray(range.start, range.end + 1);
      headers['Content-Range'] = `bytes ${range.start}-${range.end}/${body.length}`;
    }
    seen.status = status;
    state.openDownloads += 1;
    res.on('close', () => { state.openDownloads -= 1; });
    writeBody(res, status, headers, part, faults.body('download'), seen);
  }

  // A download sent on by "redirectHost": served on the signature alone, like a CDN.
  async function externalDownload(req, res, url, rest) {
    const file = packageFile(rest);
    const record = packages.get(file);
    if (!record) { sendJson(res, 404, { error: 'not_found' }); return; }
    const bad = signatureOk(file, url);
    if (bad) { sendJson(res, 403, { error: bad, message: 'Ungültige Download-Adresse' }); return; }
    const seen = { file, via: 'extern', ...headersSeen(req) };
    state.downloads.push(seen);
    sendPackage(req, res, record, seen);
  }

  function isUpdated(product) { return product.updatable && state.updateAvailable; }

  function holdingEntry(product, account) {
    return {
      bookshelf_id: `BS-${product.dienstId}`,
      customer_id: account.customerNumber,
      dienst_id: product.dienstId,
      produktnummer: product.productNumber,
      status_id: '1',
      user_id: account.accountId,
      from_date: '2024-09-01T07:30:00.000000+00:00',
      _links: { produkt: { href: `${base}${PRODUCT_PATH}/${encodeURIComponent(product.productNumber)}` } },
    };
  }

  function catalogueItem(product) {
    const info = {
      produktnummer: product.productNumber,
      alternate_produktnummer: product.productNumber.replaceAll('-', ''),
      titel: product.titel,
      untertitel: product.untertitel,
      bestandteil: product.bestandteil,
      klassenstufe: product.klassenstufe,
      cover_url: `${base}${COVER_PATH}${product.dienstId}.svg`,
      dienstart: { id: '1', value: 'Digitales Schulbuch' },
      dienstList: [product.dienstId],
      dienstVonList: [],
      erscheinungs_datum_soll: PUBLISHED,
      erscheinungs_datum_ist: PUBLISHED,
      preis_euro_de: product.demo ? 0 : 24.5,
      is_kostenlos: Boolean(product.demo),
    };
    return { produktnummer: product.productNumber, additionalInfos: info };
  }

  function packageElement(base) {
    const record = served(base);
    const updated = isUpdated(record.product);
    const modified = updated ? (state.updatedAt ?? MODIFIED_UPDATE) : MODIFIED;
    return {
      data: {
        aid: record.aid,
        prerequest_aid: record.kind === 'base' ? '' : '1',
        description: record.kind === 'base' ? 'Grundpaket mit allen Seiten' : 'Medienpaket mit Karten und Bildern',
        entrypoint: 'app.html',
        title: record.kind === 'base' ? 'Grundpaket' : 'Medienpaket',
        update_type: 'full',
        version: updated ? '1.1.0' : '1.0.0',
        last_change: modified,
        required_runtime: '1.0',
        size_uncompressed: String(record.sizeUncompressed),
      },
      kind: record.kind,
      modified,
      size: String(record.zip.length),
      type: 'archive',
      url: packageUrl(record),
      hash: record.hash,
    };
  }

  function serviceReply(product, account) {
    const list = product.packageRecords.map(packageElement);
    return {
      count: 1,
      // The service record reads "serviceInfos"; the address refresh falls back
      // to the first item's "application_list".
      serviceInfos: { id: state.serviceId ?? product.dienstId, application_list: list },
      items: [{ ...holdingEntry(product, account), application_list: list }],
    };
  }

  function mayUse(account, product) {
    return product.dienstId === DEMO_SERVICE_ID || account.holds.includes(product.dienstId);
  }

  async function requireAccount(req, res) {
    const account = await identity.bearerAccount(req);
    if (!account) {
      sendJson(res, 401, { error: 'invalid_token', error_description: 'Zugangstoken fehlt oder ist ungültig' }, { 'WWW-Authenticate': 'Bearer realm="zmr", error="invalid_token"' });
    }
    return account;
  }

  function statusFault(res, endpoint) {
    const fault = faults.status(endpoint);
    if (!fault) return false;
    if (fault.kind === '401') {
      sendJson(res, 401, { error: 'invalid_token', error_description: 'Testschalter: 401' }, { 'WWW-Authenticate': 'Bearer realm="zmr", error="invalid_token"' });
    } else {
      sendJson(res, 500, { error: 'server_error', error_description: 'Testschalter: interner Serverfehler' });
    }
    return true;
  }

  function json(res, endpoint, status, value) {
    writeBody(res, status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' },
      Buffer.from(JSON.stringify(value)), faults.body(endpoint));
  }

  async function holdings(req, res, url) {
    const number = url.searchParams.get('produktnummer');
    const endpoint = number === null ? 'holdings' : 'service';
    if (statusFault(res, endpoint)) return;
    const account = await requireAccount(req, res);
    if (!account) return;
    if (number === null) {
      const items = account.holds.map((id) => holdingEntry(productById(id), account));
      json(res, endpoint, 200, { count: items.length, items });
      return;
    }
    const product = productByNumber(number);
    if (!product) { json(res, endpoint, 404, { error: 'not_found', message: 'Produkt unbekannt' }); return; }
    if (!mayUse(account, product)) { json(res, endpoint, 403, { error: 'forbidden', message: 'Kein Nutzungsrecht für dieses Produkt' }); return; }
    json(res, endpoint, 200, serviceReply(product, account));
  }

  async function catalogue(req, res) {
    if (statusFault(res, 'product')) return;
    let numbers = [];
    try {
      const body = JSON.parse((await readBody(req)).toString('utf8') || '{}');
      numbers = Array.isArray(body.produktnummerList) ? body.produktnummerList : [];
    } catch {
      sendJson(res, 400, { error: 'bad_request', message: 'Ungültiges JSON' });
      return;
    }
    const items = numbers.map((n) => productByNumber(String(n))).filter(Boolean).map(catalogueItem);
    json(res, 'product', 200, { count: items.length, items });
  }

  async function download(req, res, url, rest) {
    if (statusFault(res, 'download')) return;
    const file = packageFile(rest);
    const record = packages.get(file);
    if (!record) { sendJson(res, 404, { error: 'not_found' }); return; }
    const account = await requireAccount(req, res);
    if (!account) return;
    const bad = signatureOk(file, url);
    if (bad === 'forbidden') {
      sendJson(res, 403, { error: 'forbidden', message: 'Ungültige Download-Adresse' });
      return;
    }
    if (bad === 'expired') {
      state.downloads.push({ file, account: account.email, ...headersSeen(req), range: req.headers.range ?? null, status: 403, error: 'expired' });
      sendJson(res, 403, { error: 'expired', message: 'Die Download-Adresse ist abgelaufen' });
      return;
    }
    if (!mayUse(account, record.product)) { sendJson(res, 403, { error: 'forbidden', message: 'Kein Nutzungsrecht für dieses Produkt' }); return; }
    const seen = { file, account: account.email, ...headersSeen(req) };
    state.downloads.push(seen);
    if (state.redirectHost) {
      const target = new URL(`${EXTERN_PATH}${rest}${url.search}`, base);
      target.hostname = state.redirectHost;
      res.writeHead(302, { Location: target.href, 'Content-Length': 0 });
      res.end();
      return;
    }
    sendPackage(req, res, record, seen);
  }

  async function bridgeSession(req, res) {
    if (statusFault(res, 'bridge')) return;
    const account = await requireAccount(req, res);
    if (!account) return;
    if (faults.consume('bridge', 'no-session')) { json(res, 'bridge', 200, {}); return; }
    const sessionId = crypto.randomBytes(18).toString('base64url');
    state.bridgeSessions.set(sessionId, account.accountId);
    json(res, 'bridge', 200, { sessionId });
  }

  function basicAuthOk(req) {
    const m = /^Basic\s+(\S+)$/i.exec(req.headers.authorization || '');
    if (!m) return false;
    const given = Buffer.from(m[1], 'base64');
    const wanted = Buffer.from(`${annotationUser}:${annotationPassword}`);
    return given.length === wanted.length && crypto.timingSafeEqual(given, wanted);
  }

  async function annotationLogin(req, res) {
    if (statusFault(res, 'annotation')) return;
    const refused = faults.consume('annotation', 'login-refused');
    if (refused) {
      json(res, 'annotation', 200, { responseMessage: 'error', messageCode: refused.messageCode, errorMessage: 'Dienst oder Dienstschlüssel ungültig' });
      return;
    }
    if (!basicAuthOk(req)) {
      sendJson(res, 401, { responseMessage: 'error', messageCode: '401', errorMessage: 'Zugang zum Notizdienst verweigert' }, { 'WWW-Authenticate': 'Basic realm="annotation"' });
      return;
    }
    let body;
    try { body = JSON.parse((await readBody(req)).toString('utf8')); } catch { body = null; }
    if (!body || typeof body !== 'object') {
      json(res, 'annotation', 400, { responseMessage: 'error', messageCode: '400', errorMessage: 'Ungültige Anfrage' });
      return;
    }
    const accountId = state.bridgeSessions.get(String(body.loginToken || ''));
    const account = ACCOUNTS.find((a) => a.accountId === accountId);
    if (!account) {
      json(res, 'annotation', 200, { responseMessage: 'error', messageCode: '12', errorMessage: 'Sitzung unbekannt oder abgelaufen' });
      return;
    }
    const product = productById(String(body.dienstId || ''));
    if (!product || body.dienstPassword !== serviceKey(product) || body.bookshelfId !== `BS-${product.dienstId}`) {
      json(res, 'annotation', 200, { responseMessage: 'error', messageCode: '17', errorMessage: 'Dienst oder Dienstschlüssel ungültig' });
      return;
    }
    json(res, 'annotation', 200, { responseMessage: 'success', userSSO: account.accountId, userId: `anno-${account.customerNumber}` });
  }

  async function admin(req, res, pathname) {
    if (!isLoopback(req)) { sendJson(res, 403, { error: 'forbidden' }); return; }
    if (req.method === 'GET' && pathname === '/__admin/state') {
      sendJson(res, 200, {
        faults: faults.toJSON(), updateAvailable: state.updateAvailable, downloadUrlTtl: state.downloadUrlTtl,
        remoteSettings: state.remoteSettings, downloads: state.downloads,
        serviceId: state.serviceId, archiveName: state.archiveName, redirectHost: state.redirectHost,
        bulkFiles: state.bulkFiles, ranges: state.ranges, validators: state.validators,
        revisions: state.revisions, openDownloads: state.openDownloads,
      });
      return;
    }
    if (req.method !== 'POST') { sendJson(res, 405, { error: 'method_not_allowed' }); return; }
    let body = {};
    try { body = JSON.parse((await readBody(req)).toString('utf8') || '{}'); } catch {
      sendJson(res, 400, { error: 'Ungültiges JSON' }); return;
    }
    try {
      switch (pathname) {
        case '/__admin/fault': {
          const list = Array.isArray(body) ? body : [body];
          const added = list.map((wanted) => faults.add(wanted));
          sendJson(res, 200, { ok: true, added: added.length, faults: faults.toJSON() });
          return;
        }
        case '/__admin/reset':
          faults.reset();
          state.updateAvailable = false;
          state.updatedAt = null;
          state.downloadUrlTtl = 300;
          state.remoteSettings = { ...DEFAULT_REMOTE_SETTINGS };
          state.downloads = [];
          state.serviceId = null;
          state.archiveName = null;
          state.redirectHost = null;
          state.bulkFiles = 0;
          state.ranges = true;
          state.validators = 'both';
          state.revisions = {};
          sendJson(res, 200, { ok: true });
          return;
        case '/__admin/settings':
          if (body.updateAvailable !== undefined) {
            if (body.updateAvailable && !state.updateAvailable) state.updatedAt = new Date(Date.now() + 1000).toISOString();
            state.updateAvailable = Boolean(body.updateAvailable);
          }
          if (body.downloadUrlTtl !== undefined) {
            const ttl = Number(body.downloadUrlTtl);
            if (!Number.isFinite(ttl)) throw new Error('downloadUrlTtl must be a number');
            state.downloadUrlTtl = ttl;
          }
          if (body.remoteSettings && typeof body.remoteSettings === 'object') state.remoteSettings = { ...body.remoteSettings };
          if (body.bulkFiles !== undefined) {
            const count = Number(body.bulkFiles);
            if (!Number.isInteger(count) || count < 0 || count > 20000) throw new Error('bulkFiles must be a whole number from 0 to 20000');
            state.bulkFiles = count;
          }
          if (body.ranges !== undefined) state.ranges = Boolean(body.ranges);
          if (body.validators !== undefined) {
            if (!['both', 'etag', 'last-modified', 'none'].includes(body.validators)) throw new Error('validators must be "both", "etag", "last-modified" or "none"');
            state.validators = body.validators;
          }
          for (const key of ['serviceId', 'archiveName', 'redirectHost']) {
            if (body[key] === undefined) continue;
            if (body[key] !== null && typeof body[key] !== 'string') throw new Error(`${key} must be a string or null`);
            state[key] = body[key];
          }
          sendJson(res, 200, { ok: true, updateAvailable: state.updateAvailable, downloadUrlTtl: state.downloadUrlTtl });
          return;
        default:
          sendJson(res, 404, { error: 'not_found' });
      }
    } catch (e) {
      sendJson(res, 400, { error: e.message });
    }
  }

  function home(req, res) {
    if (statusFault(res, 'head')) return;
    const html = `<!DOCTYPE html><html lang="de"><head><meta charset="utf-8"><title>Velmo Lernen – lokale Dienste</title></head>
<body><h1>Velmo Lernen – lokale Dienste</h1><p>Diese Dienste laufen nur auf diesem Rechner (${escapeHtml(base)}).</p></body></html>`;
    const body = Buffer.from(html);
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': body.length });
    res.end(req.method === 'HEAD' ? undefined : body);
  }

  function onlinePage(res, product) {
    sendHtml(res, 200, `<!DOCTYPE html><html lang="de"><head><meta charset="utf-8"><title>${escapeHtml(product.titel || product.dienstId)}</title></head>
<body><h1>${escapeHtml(product.titel || 'Ohne Titel')}</h1><p>Online-Ansicht des Produkts ${escapeHtml(product.dienstId)}.</p></body></html>`);
  }

  async function handle(req, res, url) {
    const p = url.pathname;
    if (p === '/' && (req.method === 'HEAD' || req.method === 'GET')) { home(req, res); return true; }
    if (p.startsWith('/__admin/')) { await admin(req, res, p); return true; }
    if (p === HOLDINGS_PATH && req.method === 'GET') { await holdings(req, res, url); return true; }
    if (p === PRODUCT_PATH && req.method === 'POST') { await catalogue(req, res); return true; }
    if (p.startsWith(PACKAGE_PATH) && (req.method === 'GET' || req.method === 'HEAD')) {
      await download(req, res, url, p.slice(PACKAGE_PATH.length));
      return true;
    }
    if (p.startsWith(EXTERN_PATH) && (req.method === 'GET' || req.method === 'HEAD')) {
      await externalDownload(req, res, url, p.slice(EXTERN_PATH.length));
      return true;
    }
    if (p.startsWith(COVER_PATH) && req.method === 'GET') {
      if (statusFault(res, 'cover')) return true;
      const product = productById(p.slice(COVER_PATH.length).replace(/\.svg$/, ''));
      if (!product) { sendJson(res, 404, { error: 'not_found' }); return true; }
      writeBody(res, 200, { 'Content-Type': 'image/svg+xml' }, Buffer.from(cover(product)), faults.body('cover'));
      return true;
    }
    if (p === '/session' && req.method === 'GET') { await bridgeSession(req, res); return true; }
    if (p === '/annotation/rest/login' && req.method === 'POST') { await annotationLogin(req, res); return true; }
    const settingsFile = REMOTE_SETTINGS_FILES.find((f) => p === `${STATIC_PATH}/software/velmolernen/${f}`);
    if (settingsFile && req.method === 'GET') {
      if (statusFault(res, 'remote-settings')) return true;
      json(res, 'remote-settings', 200, state.remoteSettings);
      return true;
    }
    if (p === '/logout' && req.method === 'GET') {
      if (statusFault(res, 'sso-logout')) return true;
      const late = faults.body('sso-logout');
      if (late?.kind === 'hang') return true;
      if (late?.kind === 'drop') { req.socket.destroy(); return true; }
      // The portal's logout page also ends the identity server's web session.
      await identity.endSessionByCookie(req);
      identity.loggedOutPage(res);
      return true;
    }
    const online = /^\/(\d+)\/?$/.exec(p);
    if (online && req.method === 'GET' && productById(online[1])) { onlinePage(res, productById(online[1])); return true; }
    return false;
  }

  return { handle, state, packages };
}

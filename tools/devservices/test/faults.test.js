// Fault switches and time-outs. Runs on a private instance (short access-token
// lifetime) because the switches affect every caller.

import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { services, signIn, refresh, admin, startServer } from './helpers.js';

async function setup(t) {
  const s = await services(t);
  await admin(s.urls, 'reset');
  t.after(() => admin(s.urls, 'reset'));
  const { tokens } = await signIn(t, s.urls, 'lehrerin@velmo.test', 'Tafel2024');
  const holdings = new URL(s.deployment.holdingsUrl, s.deployment.ssoHost);
  const service = (n) => `${holdings.href}?size=1000&produktnummer=${encodeURIComponent(n)}`;
  return { ...s, tokens, auth: { Authorization: `Bearer ${tokens.access_token}` }, holdings: `${holdings.href}?size=1000`, service };
}

async function packageUrl(s, number = '978-3-00-100101-7', kind = 'base') {
  const reply = await (await fetch(s.service(number), { headers: s.auth })).json();
  return reply.serviceInfos.application_list.find((p) => p.kind === kind);
}

test('status switches: 401 once, 500 until reset', async (t) => {
  const s = await setup(t);
  await admin(s.urls, 'fault', { endpoint: 'holdings', kind: '401' });
  assert.equal((await fetch(s.holdings, { headers: s.auth })).status, 401);
  assert.equal((await fetch(s.holdings, { headers: s.auth })).status, 200);
  await admin(s.urls, 'fault', { endpoint: 'product', kind: '500' });
  const post = () => fetch(`${s.deployment.ssoHost}/catalog/api/1.0/public/produkt?size=1000&page=1`, { method: 'POST', body: '{"produktnummerList":[]}' });
  assert.equal((await post()).status, 500);
  assert.equal((await post()).status, 500);
  await admin(s.urls, 'reset');
  assert.equal((await post()).status, 200);
  await assert.rejects(admin(s.urls, 'fault', { endpoint: 'holdings', kind: 'zip-slip' }), /download/);
});

test('body switches: no length, dropped mid-body, slow drip', async (t) => {
  const s = await setup(t);
  const pkg = await packageUrl(s);
  await admin(s.urls, 'fault', { endpoint: 'download', kind: 'no-length', times: 1 });
  const r = await fetch(pkg.url, { headers: s.auth });
  assert.equal(r.headers.get('content-length'), null);
  assert.equal((await r.arrayBuffer()).byteLength, Number(pkg.size));

  await admin(s.urls, 'fault', { endpoint: 'download', kind: 'drop', times: 1 });
  const dropped = await fetch(pkg.url, { headers: s.auth });
  assert.equal(Number(dropped.headers.get('content-length')), Number(pkg.size));
  await assert.rejects(dropped.arrayBuffer());

  await admin(s.urls, 'fault', { endpoint: 'download', kind: 'slow', times: 1, chunkBytes: 1024, intervalMs: 100 });
  const started = Date.now();
  const slow = await fetch(pkg.url, { headers: s.auth });
  assert.equal((await slow.arrayBuffer()).byteLength, Number(pkg.size));
  assert.ok(Date.now() - started >= 300, 'the body arrives in timed pieces');
});

test('hostile and broken archives', async (t) => {
  const s = await setup(t);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'devservices-faults-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // Access tokens live 2 s here: each fetch gets a fresh one, however slow the machine.
  let refreshToken = s.tokens.refresh_token;
  const freshAuth = async () => {
    const tokens = await (await refresh(s.urls, refreshToken)).json();
    refreshToken = tokens.refresh_token ?? refreshToken;
    return { Authorization: `Bearer ${tokens.access_token}` };
  };
  const fetchZip = async (kind, entry) => {
    await admin(s.urls, 'fault', { endpoint: 'download', kind, times: 1, entry });
    const auth = await freshAuth();
    const pkg = await packageUrl({ ...s, auth });
    const file = path.join(dir, `${kind}${entry ? '-named' : ''}.zip`);
    fs.writeFileSync(file, Buffer.from(await (await fetch(pkg.url, { headers: auth })).arrayBuffer()));
    return file;
  };
  const listing = (file) => execFileSync('unzip', ['-Z', file], { encoding: 'utf8' });
  assert.match(listing(await fetchZip('zip-slip')), /\.\.\/\.\.\/ausgebrochen\.txt/);
  assert.match(listing(await fetchZip('zip-absolute')), / \/tmp\/velmo-absolut\.txt/);
  // A test may name the hostile entry, so it knows where to look for what must not be there.
  assert.match(listing(await fetchZip('zip-slip', '../../../anderswo/raus.txt')), / \.\.\/\.\.\/\.\.\/anderswo\/raus\.txt$/m);
  assert.match(listing(await fetchZip('zip-absolute', '/var/tmp/x/absolut.txt')), / \/var\/tmp\/x\/absolut\.txt$/m);
  await assert.rejects(admin(s.urls, 'fault', { endpoint: 'download', kind: 'zip-absolute', entry: 'relativ.txt' }), /start with/);
  await assert.rejects(admin(s.urls, 'fault', { endpoint: 'download', kind: 'zip-symlink', entry: '/x' }), /entry applies/);
  assert.match(listing(await fetchZip('zip-symlink')), /^l\S+ .* js\/verweis$/m);
  const corrupt = await fetchZip('corrupt-zip');
  assert.throws(() => execFileSync('unzip', ['-tq', corrupt], { stdio: 'pipe' }));
});

test('expired download address fails, a refreshed one works', async (t) => {
  const s = await setup(t);
  await admin(s.urls, 'settings', { downloadUrlTtl: -1 });
  const stale = await packageUrl(s);
  const r = await fetch(stale.url, { headers: s.auth });
  assert.equal(r.status, 403);
  assert.equal((await r.json()).error, 'expired');
  await admin(s.urls, 'settings', { downloadUrlTtl: 300 });
  assert.equal((await fetch((await packageUrl(s)).url, { headers: s.auth })).status, 200);
});

test('update switch moves the modified date of the updatable product', async (t) => {
  const s = await setup(t);
  const before = await packageUrl(s, '978-3-00-100103-1');
  await admin(s.urls, 'settings', { updateAvailable: true });
  const after = await packageUrl(s, '978-3-00-100103-1');
  assert.ok(Date.parse(after.modified) > Date.parse(before.modified));
  assert.notEqual(after.data.version, before.data.version);
  const other = await packageUrl(s);
  assert.equal(other.modified, before.modified, 'other products stay as they were');
});

test('short-lived access token expires; refresh works unless refused', async (t) => {
  const s = await setup(t);
  await new Promise((r) => setTimeout(r, 3000));
  assert.equal((await fetch(s.holdings, { headers: s.auth })).status, 401);
  await admin(s.urls, 'fault', { endpoint: 'token', kind: 'refuse-refresh', times: 1 });
  const refused = await refresh(s.urls, s.tokens.refresh_token);
  assert.equal(refused.status, 400);
  assert.equal((await refused.json()).error, 'invalid_grant');
  const ok = await refresh(s.urls, s.tokens.refresh_token);
  assert.equal(ok.status, 200);
  const { access_token: fresh } = await ok.json();
  assert.equal((await fetch(s.holdings, { headers: { Authorization: `Bearer ${fresh}` } })).status, 200);
});

test('identity switches: a token endpoint that never answers, drops, or answers late', async (t) => {
  const s = await setup(t);
  const withTimeout = (ms) => ({ signal: AbortSignal.timeout(ms) });
  const post = (options = {}) => fetch(s.urls.token, {
    method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ grant_type: 'refresh_token', refresh_token: s.tokens.refresh_token, client_id: 'dorvenapp' }).toString(),
    ...options,
  });
  await admin(s.urls, 'fault', { endpoint: 'token', kind: 'hang', times: 1 });
  await assert.rejects(post(withTimeout(500)), /TimeoutError|aborted/);
  await admin(s.urls, 'fault', { endpoint: 'token', kind: 'drop', times: 1 });
  await assert.rejects(post(), /fetch failed/);
  await admin(s.urls, 'fault', { endpoint: 'token', kind: 'slow', intervalMs: 700, times: 1 });
  const started = Date.now();
  const late = await post();
  assert.ok(Date.now() - started >= 650);
  assert.equal(late.status, 200);
  assert.ok((await late.json()).access_token);
});

test('installation switches: a zip bomb, one archive name, another service id, a stalled body', async (t) => {
  const s = await setup(t);
  const pkg = await packageUrl(s);

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'devservices-faults-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  await admin(s.urls, 'fault', { endpoint: 'download', kind: 'zip-bomb', times: 1 });
  const bomb = path.join(dir, 'bomb.zip');
  fs.writeFileSync(bomb, Buffer.from(await (await fetch(pkg.url, { headers: s.auth })).arrayBuffer()));
  assert.match(execFileSync('unzip', ['-Z', bomb], { encoding: 'utf8' }), /4294967280 .* bombe\.bin/);

  await admin(s.urls, 'settings', { archiveName: 'paket.zip', serviceId: '..' });
  const one = await packageUrl(s, '978-3-00-100101-7');
  const other = await packageUrl(s, '978-3-00-100102-4');
  assert.equal(new URL(one.url).pathname.split('/').pop(), 'paket.zip');
  assert.equal(new URL(other.url).pathname.split('/').pop(), 'paket.zip');
  assert.notEqual(one.url, other.url);
  const reply = await (await fetch(s.service('978-3-00-100101-7'), { headers: s.auth })).json();
  assert.equal(reply.serviceInfos.id, '..');
  const body = Buffer.from(await (await fetch(one.url, { headers: s.auth })).arrayBuffer());
  assert.equal(body.length, Number(one.size));

  // Headers and half the body, then silence on an open connection.
  await admin(s.urls, 'fault', { endpoint: 'download', kind: 'stall', times: 1 });
  const stalled = await fetch(one.url, { headers: s.auth, signal: AbortSignal.timeout(700) });
  assert.equal(Number(stalled.headers.get('content-length')), Number(one.size));
  await assert.rejects(stalled.arrayBuffer(), /abort|timeout/i);
});

test('bulk switch: base packages with thousands of extra pages, media packages unchanged', async (t) => {
  const s = await setup(t);
  const before = await packageUrl(s, '978-3-00-100102-4');
  const media = await packageUrl(s, '978-3-00-100102-4', 'media');
  await admin(s.urls, 'settings', { bulkFiles: 3000 });
  const grown = await packageUrl(s, '978-3-00-100102-4');
  assert.ok(Number(grown.data.size_uncompressed) > Number(before.data.size_uncompressed));
  assert.equal((await packageUrl(s, '978-3-00-100102-4', 'media')).size, media.size);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'bulk-')), 'bulk.zip');
  const body = Buffer.from(await (await fetch(grown.url, { headers: s.auth })).arrayBuffer());
  assert.equal(body.length, Number(grown.size));
  fs.writeFileSync(file, body);
  const names = execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).trim().split('\n');
  assert.equal(names.filter((n) => /^bulk\/seite-\d{5}\.html$/.test(n)).length, 3000);
  assert.ok(names.includes('app.html'));
  await assert.rejects(admin(s.urls, 'settings', { bulkFiles: -1 }));
  await admin(s.urls, 'reset');
  assert.equal((await (await fetch(`${s.urls.admin}/state`)).json()).bulkFiles, 0);
});

test('redirect switch: the download goes on to another host name without the token', async (t) => {
  const s = await setup(t);
  await admin(s.urls, 'settings', { redirectHost: 'localhost' });
  const pkg = await packageUrl(s);
  const first = await fetch(pkg.url, { headers: { ...s.auth, '.velmo.test': 'id-token' }, redirect: 'manual' });
  assert.equal(first.status, 302);
  const target = new URL(first.headers.get('location'));
  assert.equal(target.hostname, 'localhost');
  assert.equal(target.search, new URL(pkg.url).search);
  // Served on the signature alone; the state tells which credentials came along.
  const hop = await fetch(target.href.replace('localhost', '127.0.0.1'));
  assert.equal(hop.status, 200);
  assert.equal((await hop.arrayBuffer()).byteLength, Number(pkg.size));
  const tampered = new URL(target.href.replace('localhost', '127.0.0.1'));
  tampered.searchParams.set('sig', '0'.repeat(32));
  assert.equal((await fetch(tampered)).status, 403);
  const state = await (await fetch(`${s.urls.admin}/state`)).json();
  const seen = state.downloads.map(({ via, authorization, cookieDomainHeader }) => ({ via, authorization, cookieDomainHeader }));
  assert.deepEqual(seen, [
    { via: undefined, authorization: true, cookieDomainHeader: true },
    { via: 'extern', authorization: false, cookieDomainHeader: false },
  ]);
});

test('annotation switches: bridge without a session, login refused with a code', async (t) => {
  const s = await setup(t);
  const bridge = `${s.deployment.bridgeHost}/session`;
  await admin(s.urls, 'fault', { endpoint: 'bridge', kind: 'no-session', times: 1 });
  assert.deepEqual(await (await fetch(bridge, { headers: s.auth })).json(), {});
  const { sessionId } = await (await fetch(bridge, { headers: s.auth })).json();
  assert.ok(sessionId);

  const basic = Buffer.from(`${s.deployment.annotationBasicAuthUser}:${s.deployment.annotationBasicAuthPassword}`).toString('base64');
  const login = async () => (await fetch(`${s.deployment.annotationHost}/annotation/rest/login`, {
    method: 'POST',
    headers: { Authorization: `Basic ${basic}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ bookshelfId: 'BS-100101', dienstId: '100101', dienstPassword: 'dienst-100101-schluessel', loginToken: sessionId, mandant: 'velmo', version: '2.1' }),
  })).json();
  await admin(s.urls, 'fault', { endpoint: 'annotation', kind: 'login-refused', messageCode: 23 });
  assert.deepEqual(await login(), { responseMessage: 'error', messageCode: '23', errorMessage: 'Dienst oder Dienstschlüssel ungültig' });
  await admin(s.urls, 'reset');
  assert.equal((await login()).responseMessage, 'success');
  await assert.rejects(admin(s.urls, 'fault', { endpoint: 'holdings', kind: 'no-session' }), /bridge/);
});

test('package ranges: 206 with If-Range, 200 for a changed package, 416 beyond the end, off switch', async (t) => {
  const s = await setup(t);
  const pkg = await packageUrl(s);
  const size = Number(pkg.size);
  const whole = await fetch(pkg.url, { headers: s.auth });
  assert.equal(whole.status, 200);
  assert.equal(whole.headers.get('accept-ranges'), 'bytes');
  const etag = whole.headers.get('etag');
  const lastModified = whole.headers.get('last-modified');
  assert.match(etag, /^"[0-9a-f]{32}"$/);
  assert.ok(Date.parse(lastModified) > 0);
  const body = Buffer.from(await whole.arrayBuffer());
  assert.equal(body.length, size);

  const part = (from, headers = {}) => fetch(pkg.url, { headers: { ...s.auth, Range: `bytes=${from}-`, ...headers } });
  for (const ifRange of [undefined, etag, lastModified]) {
    const r = await part(1000, ifRange ? { 'If-Range': ifRange } : {});
    assert.equal(r.status, 206, `If-Range ${ifRange}`);
    assert.equal(r.headers.get('content-range'), `bytes 1000-${size - 1}/${size}`);
    assert.equal(r.headers.get('etag'), etag);
    assert.deepEqual(Buffer.from(await r.arrayBuffer()), body.subarray(1000));
  }
  const stale = await part(1000, { 'If-Range': '"0123456789abcdef0123456789abcdef"' });
  assert.equal(stale.status, 200);
  assert.deepEqual(Buffer.from(await stale.arrayBuffer()), body);
  const beyond = await part(size);
  assert.equal(beyond.status, 416);
  assert.equal(beyond.headers.get('content-range'), `bytes */${size}`);

  // Dropped in the middle of a ranged answer: the connection ends after that many bytes.
  await admin(s.urls, 'fault', { endpoint: 'download', kind: 'drop', dropAfterBytes: 500, times: 1 });
  const dropped = await part(1000);
  assert.equal(dropped.status, 206);
  assert.equal(Number(dropped.headers.get('content-length')), size - 1000);
  await assert.rejects(dropped.arrayBuffer());
  const seen = (await (await fetch(`${s.urls.admin}/state`)).json()).downloads.at(-1);
  assert.deepEqual([seen.range, seen.status, seen.bytes], ['bytes=1000-', 206, 500]);

  // A server without range support answers every request with the whole body.
  await admin(s.urls, 'settings', { ranges: false });
  const full = await part(1000, { 'If-Range': etag });
  assert.equal(full.status, 200);
  assert.equal(full.headers.get('accept-ranges'), null);
  assert.equal((await full.arrayBuffer()).byteLength, size);

  // Only the validators asked for.
  await admin(s.urls, 'settings', { ranges: true, validators: 'last-modified' });
  const dated = await fetch(pkg.url, { headers: s.auth, method: 'HEAD' });
  assert.equal(dated.headers.get('etag'), null);
  assert.equal(dated.headers.get('last-modified'), lastModified);
});

test('change switch: the package answered now is different at the next request', async (t) => {
  const s = await setup(t);
  const pkg = await packageUrl(s);
  await admin(s.urls, 'fault', { endpoint: 'download', kind: 'change', times: 1 });
  const first = await fetch(pkg.url, { headers: s.auth });
  const firstBody = Buffer.from(await first.arrayBuffer());
  assert.equal(firstBody.length, Number(pkg.size));
  const second = await fetch(pkg.url, { headers: { ...s.auth, Range: 'bytes=100-', 'If-Range': first.headers.get('etag') } });
  assert.equal(second.status, 200, 'the old validator no longer matches');
  assert.notEqual(second.headers.get('etag'), first.headers.get('etag'));
  assert.notEqual(second.headers.get('last-modified'), first.headers.get('last-modified'));
  const secondBody = Buffer.from(await second.arrayBuffer());
  assert.notDeepEqual(secondBody, firstBody);
  // The service reply describes the package as it is now.
  const now = await packageUrl(s);
  assert.equal(Number(now.size), secondBody.length);
  assert.equal(now.hash, crypto.createHash('sha256').update(secondBody).digest('hex'));
  await admin(s.urls, 'reset');
  assert.deepEqual(Buffer.from(await (await fetch((await packageUrl(s)).url, { headers: s.auth })).arrayBuffer()), firstBody);
});

test('large package option: a product held by the teacher with a package of that size', async (t) => {
  const { state, child } = await startServer(['--large-package', '8']);
  t.after(() => { child.kill('SIGTERM'); fs.rmSync(state, { recursive: true, force: true }); });
  const urls = JSON.parse(fs.readFileSync(path.join(state, 'urls.json'), 'utf8'));
  const { tokens } = await signIn(t, urls, 'lehrerin@velmo.test', 'Tafel2024');
  const auth = { Authorization: `Bearer ${tokens.access_token}` };
  const holdings = await (await fetch(`${urls.holdings}?size=1000`, { headers: auth })).json();
  assert.ok(holdings.items.some((i) => i.dienst_id === '100105'));
  const reply = await (await fetch(`${urls.holdings}?size=1000&produktnummer=978-3-00-100105-5`, { headers: auth })).json();
  const [element] = reply.serviceInfos.application_list;
  assert.ok(Number(element.size) >= 8 * 1024 * 1024 && Number(element.size) < 9 * 1024 * 1024, element.size);
  const body = Buffer.from(await (await fetch(element.url, { headers: auth })).arrayBuffer());
  assert.equal(crypto.createHash('sha256').update(body).digest('hex'), element.hash);
  const file = path.join(state, 'large.zip');
  fs.writeFileSync(file, body);
  assert.match(execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }), /^app\.html$/m);
});

test('sign-in switches: an OAuth error body with a chosen status, a portal logout page that never answers', async (t) => {
  const s = await setup(t);
  const cases = [
    { status: 400, error: 'invalid_client' },
    { status: 401, error: 'invalid_grant' },
    { status: 200, error: 'invalid_request' },
    { status: 429, error: 'slow_down' },
  ];
  for (const wanted of cases) {
    await admin(s.urls, 'fault', { endpoint: 'token', kind: 'oauth-error', times: 1, ...wanted });
    const r = await refresh(s.urls, s.tokens.refresh_token);
    assert.equal(r.status, wanted.status);
    assert.equal((await r.json()).error, wanted.error);
  }
  // Used up: the refresh token still works.
  assert.equal((await refresh(s.urls, s.tokens.refresh_token)).status, 200);
  await assert.rejects(admin(s.urls, 'fault', { endpoint: 'holdings', kind: 'oauth-error' }), /token/);
  await assert.rejects(admin(s.urls, 'fault', { endpoint: 'token', kind: 'oauth-error', status: 99 }), /status/);

  await admin(s.urls, 'fault', { endpoint: 'sso-logout', kind: 'hang', times: 1 });
  await assert.rejects(fetch(`${s.deployment.ssoHost}/logout`, { signal: AbortSignal.timeout(500) }), /TimeoutError|aborted/);
  assert.equal((await fetch(`${s.deployment.ssoHost}/logout`)).status, 200);
});

// Catalogue and rights server, content delivery, bridge and annotation
// service, driven with a signed-in user's token like the program does.

import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { services, signIn } from './helpers.js';

async function teacher(t) {
  const s = await services(t);
  const { tokens } = await signIn(t, s.urls, 'lehrerin@velmo.test', 'Tafel2024');
  return { ...s, auth: { Authorization: `Bearer ${tokens.access_token}` }, tokens };
}

function holdingsUrl(deployment, query) {
  const u = new URL(deployment.holdingsUrl, deployment.ssoHost);
  u.search = new URLSearchParams(query).toString();
  return u.href;
}

test('holdings need a valid token and list the held products', async (t) => {
  const { deployment, auth } = await teacher(t);
  const url = holdingsUrl(deployment, { size: '1000' });
  assert.equal((await fetch(url)).status, 401);
  assert.equal((await fetch(url, { headers: { Authorization: 'Bearer abgelaufen' } })).status, 401);
  const r = await fetch(url, { headers: auth });
  assert.equal(r.status, 200);
  const body = await r.json();
  assert.ok(Array.isArray(body.items) && body.items.length >= 4);
  for (const item of body.items) {
    assert.match(item.dienst_id, /^\d+$/);
    assert.ok(item.produktnummer && item.bookshelf_id && item._links.produkt.href);
    assert.ok(!Number.isNaN(Date.parse(item.from_date)));
  }
  assert.ok(!body.items.some((i) => i.dienst_id === deployment.demoServiceId), 'the demo product is added by the client');
  assert.equal((await fetch(deployment.ssoHost, { method: 'HEAD' })).status, 200);
});

test('catalogue, covers and remote settings are public', async (t) => {
  const { deployment } = await services(t);
  const r = await fetch(`${deployment.ssoHost}/catalog/api/1.0/public/produkt?size=1000&page=1`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ produktnummerList: [deployment.demoProductNumber, 'gibt-es-nicht'] }),
  });
  assert.equal(r.status, 200);
  const body = await r.json();
  assert.equal(body.count, 1);
  const [item] = body.items;
  assert.equal(item.produktnummer, deployment.demoProductNumber);
  assert.ok(item.additionalInfos.titel);
  const cover = await fetch(item.additionalInfos.cover_url);
  assert.equal(cover.headers.get('content-type'), 'image/svg+xml');
  assert.match(await cover.text(), /^<svg /);

  const settings = await (await fetch(`${deployment.remoteSettingsBase}/software/velmolernen/update_config_macos.json`)).json();
  assert.equal(typeof settings.version, 'number');
  for (const k of ['forceUpdate', 'infoUpdate']) assert.equal(typeof settings[k], 'boolean', k);
});

test('service reply, package download with a fresh address, the zip opens', async (t) => {
  const { deployment, auth, tokens } = await teacher(t);
  const service = await (await fetch(holdingsUrl(deployment, { size: '1000', produktnummer: '978-3-00-100102-4' }), { headers: auth })).json();
  assert.equal(service.serviceInfos.id, '100102');
  const list = service.serviceInfos.application_list;
  assert.deepEqual(list.map((p) => [p.kind, p.data.aid]), [['base', '1'], ['media', '2']]);
  assert.deepEqual(service.items[0].application_list.map((p) => p.url.split('?')[0]), list.map((p) => p.url.split('?')[0]));

  const base = list[0];
  assert.equal((await fetch(base.url)).status, 401, 'packages need the token');
  const r = await fetch(base.url, { headers: { ...auth, '.velmo.test': tokens.id_token } });
  assert.equal(r.status, 200);
  const zip = Buffer.from(await r.arrayBuffer());
  assert.equal(Number(r.headers.get('content-length')), zip.length);
  assert.equal(String(zip.length), base.size);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'devservices-zip-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'paket.zip');
  fs.writeFileSync(file, zip);
  execFileSync('unzip', ['-tq', file]);
  const names = execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).split('\n');
  for (const n of ['app.html', 'popup.html', 'produkt.xml', 'js/emos2.js', 'images/tafel.svg', 'docs/arbeitsblatt.pdf']) assert.ok(names.includes(n), n);
  const xml = execFileSync('unzip', ['-p', file, 'produkt.xml'], { encoding: 'utf8' });
  assert.match(xml, /<annotation_server>[\s\S]*<service_id>100102<\/service_id>/);
  assert.match(execFileSync('unzip', ['-p', file, 'app.html'], { encoding: 'utf8' }), /VelmoRuntime|js\/app\.js/);

  // A tampered address is refused.
  assert.equal((await fetch(base.url.replace(/sig=[^&]+/, 'sig=00'), { headers: auth })).status, 403);
});

test('bridge session and annotation login', async (t) => {
  const { deployment, auth } = await teacher(t);
  assert.equal((await fetch(`${deployment.bridgeHost}/session`)).status, 401);
  const { sessionId } = await (await fetch(`${deployment.bridgeHost}/session`, { headers: { ...auth, Accept: 'application/json' } })).json();
  assert.ok(sessionId);
  const basic = `Basic ${Buffer.from(`${deployment.annotationBasicAuthUser}:${deployment.annotationBasicAuthPassword}`).toString('base64')}`;
  const login = (body, authorization = basic) => fetch(`${deployment.annotationHost}/annotation/rest/login`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: authorization }, body: JSON.stringify(body),
  });
  const good = { bookshelfId: 'BS-100101', dienstId: '100101', dienstPassword: 'dienst-100101-schluessel', loginToken: sessionId, mandant: 'velmo', version: '2.1' };
  const ok = await (await login(good)).json();
  assert.equal(ok.responseMessage, 'success');
  assert.ok(ok.userSSO && ok.userId);
  const refused = await (await login({ ...good, dienstPassword: 'falsch' })).json();
  assert.notEqual(refused.responseMessage, 'success');
  assert.equal(refused.messageCode, '17');
  assert.ok(refused.errorMessage);
  assert.equal((await login(good, 'Basic eDp5')).status, 401);
});

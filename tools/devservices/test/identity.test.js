// The identity server as the program meets it: discovery, sign-in form,
// code flow with PKCE over a loopback redirect, userinfo, refresh rotation
// and the logout POST.

import test from 'node:test';
import assert from 'node:assert/strict';
import { services, Browser, pkce, claimsOf, signIn, refresh, loopbackListener } from './helpers.js';

test('discovery names the realm endpoints and only S256', async (t) => {
  const { urls } = await services(t);
  const doc = await (await fetch(urls.discovery)).json();
  assert.equal(doc.issuer, urls.issuer);
  const prefix = `${urls.base}/auth/realms/zmr/protocol/openid-connect/`;
  assert.equal(doc.authorization_endpoint, `${prefix}auth`);
  assert.equal(doc.token_endpoint, `${prefix}token`);
  assert.equal(doc.userinfo_endpoint, `${prefix}userinfo`);
  assert.equal(doc.jwks_uri, `${prefix}certs`);
  assert.deepEqual(doc.code_challenge_methods_supported, ['S256']);
  const jwks = await (await fetch(doc.jwks_uri)).json();
  assert.ok(jwks.keys.length >= 1 && jwks.keys.every((k) => !k.d), 'public keys only');
});

test('authorization without a code challenge is refused', async (t) => {
  const { urls } = await services(t);
  const listener = await loopbackListener(t);
  const auth = new URL(urls.auth);
  auth.search = new URLSearchParams({ client_id: 'dorvenapp', response_type: 'code', redirect_uri: listener.redirectUri, scope: 'openid', state: 's' }).toString();
  const { leftTo } = await new Browser().follow(auth.href, urls.base);
  const back = new URL(leftTo);
  assert.equal(back.origin + back.pathname, listener.redirectUri);
  assert.equal(back.searchParams.get('error'), 'invalid_request');
});

test('sign-in form is German and rejects a wrong password', async (t) => {
  const { urls } = await services(t);
  const browser = new Browser();
  const listener = await loopbackListener(t);
  const auth = new URL(urls.auth);
  auth.search = new URLSearchParams({
    client_id: 'dorvenapp', response_type: 'code', redirect_uri: listener.redirectUri,
    scope: 'offline_access openid', state: 's', code_challenge: pkce().challenge, code_challenge_method: 'S256',
  }).toString();
  const form = await browser.follow(auth.href, urls.base);
  const html = await form.response.text();
  assert.match(html, /<title>Anmelden – Velmo Lernen<\/title>/);
  assert.match(html, /name="email"/);
  const action = new URL(/action="([^"]+)"/.exec(html)[1], form.url).href;
  const wrong = await browser.fetch(action, {
    method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ email: 'lehrerin@velmo.test', password: 'falsch' }).toString(),
  });
  assert.equal(wrong.status, 200);
  assert.match(await wrong.text(), /Ungültige E-Mail-Adresse oder falsches Passwort/);
  assert.equal(listener.received.length, 0);
});

test('code flow gives tokens with the user claims; refresh rotates; logout revokes', async (t) => {
  const { urls } = await services(t);
  const { tokens } = await signIn(t, urls, 'lehrerin@velmo.test', 'Tafel2024');
  assert.ok(tokens.access_token && tokens.refresh_token && tokens.id_token);
  assert.equal(tokens.token_type, 'Bearer');
  assert.equal(tokens.access_token.split('.').length, 1, 'access tokens are opaque');

  const claims = claimsOf(tokens.id_token);
  assert.equal(claims.iss, urls.issuer);
  assert.equal(claims.aud, 'dorvenapp');
  assert.ok(claims.sub);
  assert.equal(claims.customerNumber, 'K-100001');
  assert.equal(claims.email, 'lehrerin@velmo.test');
  assert.ok(claims.name);
  assert.deepEqual(claims.realm_access.roles, ['lehrer', 'offline_access']);

  const info = await fetch(urls.userinfo, { headers: { Authorization: `Bearer ${tokens.access_token}` } });
  assert.equal(info.status, 200);
  assert.equal((await info.json()).sub, claims.sub);
  assert.equal((await fetch(urls.userinfo, { headers: { Authorization: 'Bearer nichtgueltig' } })).status, 401);

  const r1 = await refresh(urls, tokens.refresh_token);
  assert.equal(r1.status, 200);
  const t1 = await r1.json();
  assert.notEqual(t1.refresh_token, tokens.refresh_token, 'refresh token rotates');
  assert.notEqual(t1.access_token, tokens.access_token);
  assert.equal(claimsOf(t1.id_token).sub, claims.sub);
  const reused = await refresh(urls, tokens.refresh_token);
  assert.equal(reused.status, 400);
  assert.equal((await reused.json()).error, 'invalid_grant');

  // Reusing a rotated token ends the grant, so sign in again for the logout.
  const { tokens: t2 } = await signIn(t, urls, 'schueler@velmo.test', 'Heft2024');
  assert.deepEqual(claimsOf(t2.id_token).realm_access.roles, ['offline_access']);
  const out = await fetch(urls.logout, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Authorization: `Bearer ${t2.access_token}` },
    body: new URLSearchParams({ client_id: 'dorvenapp', refresh_token: t2.refresh_token, token_type_hint: 'refresh_token' }).toString(),
  });
  assert.equal(out.status, 204);
  assert.equal((await refresh(urls, t2.refresh_token)).status, 400);
  assert.equal((await fetch(urls.userinfo, { headers: { Authorization: `Bearer ${t2.access_token}` } })).status, 401);
});

test('the web session skips the form until the portal logout ends it', async (t) => {
  const { urls, deployment } = await services(t);
  const { browser } = await signIn(t, urls, 'lehrerin@velmo.test', 'Tafel2024');
  const listener = await loopbackListener(t);
  const authorize = () => {
    const auth = new URL(urls.auth);
    auth.search = new URLSearchParams({
      client_id: 'dorvenapp', response_type: 'code', redirect_uri: listener.redirectUri,
      scope: 'offline_access openid', state: 's2', code_challenge: pkce().challenge, code_challenge_method: 'S256',
    }).toString();
    return browser.follow(auth.href, urls.base);
  };
  const again = await authorize();
  assert.ok(again.leftTo && new URL(again.leftTo).searchParams.get('code'), 'signed in already: straight back with a code');

  const out = await browser.fetch(`${deployment.ssoHost}/logout`);
  assert.equal(out.status, 200);
  assert.match(await out.text(), /abgemeldet/);
  const fresh = await authorize();
  assert.equal(fresh.leftTo, undefined);
  assert.match(await fresh.response.text(), /name="password"/);
});

// Shared pieces of the service tests: where the services run, and a tiny
// browser (cookie jar + manual redirects) that signs in like the program's
// login web view does.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import crypto from 'node:crypto';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const SERVER = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'server.js');

// Under CTest the fixture has started the services and exported their state
// folder; run alone (npm test), each test file starts one instance of its own
// (with a short access-token lifetime, which the fault tests rely on).
let own;
export async function services() {
  const dir = process.env.VELMO_DEVSERVICES_STATE || await (own ??= startOwn());
  return {
    urls: JSON.parse(fs.readFileSync(path.join(dir, 'urls.json'), 'utf8')),
    deployment: JSON.parse(fs.readFileSync(path.join(dir, 'deployment.json'), 'utf8')),
  };
}

async function startOwn() {
  const { state, child } = await startServer(['--access-token-ttl', '2']);
  process.on('exit', () => { child.kill('SIGTERM'); fs.rmSync(state, { recursive: true, force: true }); });
  child.unref();
  return state;
}

// Starts an instance of the services with these options in a state folder of its own;
// resolves once it is ready.
export async function startServer(options = []) {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), 'devservices-test-'));
  const child = spawn(process.execPath, [SERVER, '--port', '0', '--state', state, ...options,
    '--write-deployment', path.join(state, 'deployment.json')], { stdio: ['ignore', 'pipe', 'ignore'] });
  await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => { out += d; if (out.includes('devservices ready ')) resolve(); });
    child.on('exit', (code) => reject(new Error(`server exited with ${code}`)));
  });
  child.removeAllListeners('exit');
  child.stdout.destroy();
  return { state, child };
}

export async function admin(urls, what, body = {}) {
  const r = await fetch(`${urls.admin}/${what}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  if (!r.ok) throw new Error(`admin ${what}: ${r.status} ${await r.text()}`);
  return r.json();
}

export function pkce() {
  const verifier = crypto.randomBytes(48).toString('base64url');
  const challenge = crypto.createHash('sha256').update(verifier).digest('base64url');
  return { verifier, challenge };
}

export function claimsOf(jwt) {
  const parts = jwt.split('.');
  if (parts.length !== 3) throw new Error('not a JWT');
  return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
}

export class Browser {
  constructor() { this.cookies = new Map(); }

  async fetch(url, options = {}) {
    const headers = { ...(options.headers || {}) };
    if (this.cookies.size) headers.Cookie = [...this.cookies].map(([k, v]) => `${k}=${v}`).join('; ');
    const r = await fetch(url, { ...options, headers, redirect: 'manual' });
    for (const c of r.headers.getSetCookie()) {
      const [pair] = c.split(';');
      const i = pair.indexOf('=');
      const name = pair.slice(0, i);
      const value = pair.slice(i + 1);
      if (/max-age=0|expires=thu, 01 jan 1970/i.test(c) || value === '') this.cookies.delete(name);
      else this.cookies.set(name, value);
    }
    return r;
  }

  // Follows redirects until one leaves the services' origin; returns that address.
  async follow(url, origin, options) {
    let r = await this.fetch(url, options);
    let current = url;
    for (let i = 0; i < 10 && r.status >= 300 && r.status < 400; i++) {
      current = new URL(r.headers.get('location'), current).href;
      if (!current.startsWith(origin)) return { leftTo: current };
      r = await this.fetch(current);
    }
    return { response: r, url: current };
  }
}

// The program's loopback listener: receives the redirect with the code.
export async function loopbackListener(t) {
  const received = [];
  const server = http.createServer((req, res) => {
    received.push(new URL(req.url, 'http://127.0.0.1'));
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end('<h1>Bitte warten...</h1>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  return { redirectUri: `http://127.0.0.1:${server.address().port}/velmolernen`, received };
}

// Signs in through the form and returns the token reply.
export async function signIn(t, urls, email, password) {
  const browser = new Browser();
  const listener = await loopbackListener(t);
  const { verifier, challenge } = pkce();
  const auth = new URL(urls.auth);
  auth.search = new URLSearchParams({
    client_id: 'dorvenapp', response_type: 'code', redirect_uri: listener.redirectUri,
    scope: 'offline_access openid', state: 'zustand-1', code_challenge: challenge, code_challenge_method: 'S256',
  }).toString();
  const form = await browser.follow(auth.href, urls.base);
  const html = await form.response.text();
  const action = new URL(/<form[^>]*action="([^"]+)"/.exec(html)[1].replaceAll('&amp;', '&'), form.url).href;
  const done = await browser.follow(action, urls.base, {
    method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ email, password }).toString(),
  });
  if (!done.leftTo) throw new Error(`sign-in did not redirect to the listener: ${done.response.status} ${done.url} ${(await done.response.text()).slice(0, 400)}`);
  await fetch(done.leftTo);
  const code = listener.received.at(-1).searchParams.get('code');
  const r = await fetch(urls.token, {
    method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ grant_type: 'authorization_code', code, redirect_uri: listener.redirectUri, client_id: 'dorvenapp', code_verifier: verifier }).toString(),
  });
  if (r.status !== 200) throw new Error(`token exchange failed: ${r.status} ${await r.text()}`);
  return { tokens: await r.json(), browser };
}

export async function refresh(urls, refreshToken) {
  return fetch(urls.token, {
    method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ grant_type: 'refresh_token', refresh_token: refreshToken, client_id: 'dorvenapp' }).toString(),
  });
}

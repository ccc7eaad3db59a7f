#!/usr/bin/env node
// Local stand-ins for the publisher's services (identity server, catalogue and
// rights server, content delivery, bridge, annotation service, remote settings)
// on one loopback port, for the demo and the integration tests.
//
//   node server.js --port <n|0> --state <dir> [--write-deployment <file>] [--access-token-ttl <s>]
//                  [--idle-exit <s>]   (end by itself after that long without a request)
//                  [--large-package <MiB>]  (a product with one package that large, for benchmarks)
//                  [--exit-with <pid>] (end by itself once that process has ended)
//                  [--media <folder>]  (its files under /medien/<name>, with ranges, for benchmarks)
//   node server.js --print-accounts    (list the demo accounts and exit)

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import crypto from 'node:crypto';
import { parseArgs } from 'node:util';
import { createIdentity, OIDC_PATH, REALM_PREFIX } from './lib/identity.js';
import { createPortal, HOLDINGS_PATH, STATIC_PATH, COOKIE_DOMAIN } from './lib/portal.js';
import { Faults, identityDelay } from './lib/faults.js';
import { ACCOUNTS, DEMO_PRODUCT_NUMBER, DEMO_SERVICE_ID, addLargeProduct } from './lib/content.js';
import { sendJson } from './lib/http.js';
import { createMedia } from './lib/media.js';

function usage(message) {
  if (message) process.stderr.write(`devservices: ${message}\n`);
  process.stderr.write('usage: node server.js --port <n|0> --state <dir> [--write-deployment <file>] [--access-token-ttl <seconds>] [--idle-exit <seconds>] [--large-package <MiB>]\n');
  process.exit(2);
}

let args;
try {
  args = parseArgs({
    options: {
      port: { type: 'string' },
      state: { type: 'string' },
      'write-deployment': { type: 'string' },
      'access-token-ttl': { type: 'string', default: '300' },
      'idle-exit': { type: 'string' },
      'large-package': { type: 'string' },
      'exit-with': { type: 'string' },
      media: { type: 'string' },
      'print-accounts': { type: 'boolean' },
    },
  }).values;
} catch (e) {
  usage(e.message);
}
if (args['print-accounts']) {
  // For scripts/demo: the demo accounts, one per line, without starting anything.
  for (const a of ACCOUNTS) process.stdout.write(`${a.label}: ${a.email} / Passwort: ${a.password}\n`);
  process.exit(0);
}
if (args.port === undefined || !/^\d+$/.test(args.port) || Number(args.port) > 65535) usage('--port must be a number (0 = any free port)');
if (!args.state) usage('--state is required');
const accessTokenTtl = Number(args['access-token-ttl']);
if (!Number.isInteger(accessTokenTtl) || accessTokenTtl < 1) usage('--access-token-ttl must be a whole number of seconds >= 1');

const idleExit = args['idle-exit'] === undefined ? 0 : Number(args['idle-exit']);
if (!Number.isInteger(idleExit) || idleExit < 0) usage('--idle-exit must be a whole number of seconds');

const largePackage = args['large-package'] === undefined ? 0 : Number(args['large-package']);
if (!Number.isInteger(largePackage) || largePackage < 0 || largePackage > 2048) usage('--large-package must be a whole number of MiB from 0 to 2048');
if (largePackage) addLargeProduct(largePackage);
const exitWith = args['exit-with'] === undefined ? 0 : Number(args['exit-with']);
if (!Number.isInteger(exitWith) || exitWith < 0) usage('--exit-with must be a process id');

const stateDir = path.resolve(args.state);
fs.mkdirSync(stateDir, { recursive: true });

// Identity endpoints that the status fault switches (401/500) can hit.
const IDENTITY_ENDPOINTS = {
  [`${OIDC_PATH}/auth`]: 'auth',
  [`${OIDC_PATH}/token`]: 'token',
  [`${OIDC_PATH}/userinfo`]: 'userinfo',
  [`${OIDC_PATH}/logout`]: 'logout',
  [`${OIDC_PATH}/certs`]: 'certs',
  [`${REALM_PREFIX}/.well-known/openid-configuration`]: 'discovery',
};

function writeJsonFile(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const tmp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, `${JSON.stringify(value, null, 2)}\n`, { mode: 0o600 });
  fs.renameSync(tmp, file);
}

const server = http.createServer();
server.keepAliveTimeout = 2000;

server.listen(Number(args.port), '127.0.0.1', () => {
  const { port } = server.address();
  const base = `http://127.0.0.1:${port}`;
  const faults = new Faults();
  const annotationUser = 'velmo-notizdienst';
  // A fresh password per start; the client learns it from the deployment file.
  const annotationPassword = crypto.randomBytes(12).toString('base64url');
  const identity = createIdentity({ base, accessTokenTtl, faults });
  const portal = createPortal({ base, identity, faults, annotationUser, annotationPassword });
  const media = args.media ? createMedia(args.media) : null;

  // A safety net for test runs that are interrupted before they stop us.
  let idleTimer;
  const touch = () => {
    if (!idleExit) return;
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      process.stderr.write(`devservices: no request for ${idleExit} s, stopping\n`);
      stop();
    }, idleExit * 1000);
    idleTimer.unref();
  };
  touch();

  server.on('request', async (req, res) => {
    touch();
    let url;
    try {
      url = new URL(req.url, base);
    } catch {
      sendJson(res, 400, { error: 'bad_request' });
      return;
    }
    try {
      const endpoint = IDENTITY_ENDPOINTS[url.pathname];
      if (endpoint) {
        const fault = faults.status(endpoint);
        if (fault?.kind === 'oauth-error') {
          sendJson(res, fault.status, { error: fault.error, error_description: `Testschalter: ${fault.error}` });
          return;
        }
        if (fault) {
          sendJson(res, Number(fault.kind), { error: fault.kind === '401' ? 'invalid_token' : 'server_error', error_description: `Testschalter: ${fault.kind}` });
          return;
        }
        const late = identityDelay(faults, endpoint);
        if (late === 'hang') return;
        if (late === 'drop') { req.socket.destroy(); return; }
        if (late) await new Promise((resolve) => setTimeout(resolve, late));
      }
      if (await identity.handle(req, res, url.pathname)) return;
      if (await portal.handle(req, res, url)) return;
      if (media && media(req, res, url)) return;
      sendJson(res, 404, { error: 'not_found', message: 'Unbekannte Adresse' });
    } catch (e) {
      process.stderr.write(`devservices: ${req.method} ${url.pathname} failed: ${e.stack || e}\n`);
      if (!res.headersSent) sendJson(res, 500, { error: 'server_error' });
      else res.destroy();
    }
  });

  const urls = {
    base,
    portal: base,
    identity: base,
    issuer: `${base}${REALM_PREFIX}`,
    discovery: `${base}${REALM_PREFIX}/.well-known/openid-configuration`,
    auth: `${base}${OIDC_PATH}/auth`,
    token: `${base}${OIDC_PATH}/token`,
    userinfo: `${base}${OIDC_PATH}/userinfo`,
    logout: `${base}${OIDC_PATH}/logout`,
    holdings: `${base}${HOLDINGS_PATH}`,
    bridge: base,
    annotation: base,
    remoteSettings: `${base}${STATIC_PATH}`,
    admin: `${base}/__admin`,
  };
  const deployment = {
    ssoHost: base,
    keycloakHost: base,
    bridgeHost: base,
    annotationHost: base,
    holdingsUrl: HOLDINGS_PATH,
    annotationBasicAuthUser: annotationUser,
    annotationBasicAuthPassword: annotationPassword,
    cookieDomain: COOKIE_DOMAIN,
    remoteSettingsBase: `${base}${STATIC_PATH}`,
    demoProductNumber: DEMO_PRODUCT_NUMBER,
    demoServiceId: DEMO_SERVICE_ID,
  };
  const accounts = ACCOUNTS.map((a) => ({ label: a.label, email: a.email, password: a.password, roles: a.roles }));

  writeJsonFile(path.join(stateDir, 'urls.json'), urls);
  writeJsonFile(path.join(stateDir, 'accounts.json'), accounts);
  if (args['write-deployment']) writeJsonFile(path.resolve(args['write-deployment']), deployment);

  for (const a of accounts) process.stderr.write(`devservices: Demo-Konto ${a.label}: ${a.email} / ${a.password}\n`);
  process.stdout.write(`devservices ready ${JSON.stringify(urls)}\n`);
});

server.on('error', (e) => {
  process.stderr.write(`devservices: cannot listen: ${e.message}\n`);
  process.exit(1);
});

function stop() {
  server.close(() => process.exit(0));
  server.closeAllConnections();
  // Slow drips keep sockets busy; do not wait for them.
  setTimeout(() => process.exit(0), 1000).unref();
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

// The test run that started us: when it ends (also when it is interrupted or killed before
// it could stop us), so do we. A zombie counts as ended.
function processGone(pid) {
  try {
    process.kill(pid, 0);
  } catch (e) {
    return e.code === 'ESRCH';
  }
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return false;
  }
}
if (exitWith) {
  const watch = setInterval(() => {
    if (!processGone(exitWith)) return;
    clearInterval(watch);
    process.stderr.write(`devservices: process ${exitWith} has ended, stopping\n`);
    stop();
  }, 500);
  watch.unref();
}

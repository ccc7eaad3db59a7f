// Identity server: a real OpenID Connect provider (oidc-provider) mounted under
// the Keycloak-style realm path, with our own sign-in form, automatic consent
// and a Keycloak-like logout that takes the refresh token.

import crypto from 'node:crypto';
import Provider, { errors } from 'oidc-provider';
import { ACCOUNTS } from './content.js';
import { escapeHtml, readBody, parseCookies, sendJson, sendHtml } from './http.js';

export const REALM_PREFIX = '/auth/realms/zmr';
export const OIDC_PATH = `${REALM_PREFIX}/protocol/openid-connect`;
export const CLIENT_ID = 'dorvenapp';
const LOGIN_PATH = `${REALM_PREFIX}/login-actions`;

function findAccountByEmail(email) {
  const wanted = String(email || '').trim().toLowerCase();
  return ACCOUNTS.find((a) => a.email === wanted);
}

function claimsOf(account) {
  return {
    sub: account.accountId,
    customerNumber: account.customerNumber,
    name: account.name,
    displayName: account.name,
    email: account.email,
    email_verified: true,
    preferred_username: account.email,
    realm_access: { roles: [...account.roles] },
  };
}

function page(title, body) {
  return `<!DOCTYPE html>
<html lang="de">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<style>
  body { font-family: sans-serif; background: #eef1f4; margin: 0; }
  main { max-width: 380px; margin: 60px auto; background: #fff; padding: 24px 28px; border-radius: 6px; box-shadow: 0 1px 4px rgba(0,0,0,.15); }
  h1 { font-size: 22px; margin-top: 0; }
  label { display: block; margin: 12px 0 4px; }
  input { width: 100%; box-sizing: border-box; padding: 8px; font-size: 15px; }
  button { margin-top: 18px; width: 100%; padding: 10px; font-size: 15px; background: #1d5c8c; color: #fff; border: 0; border-radius: 4px; }
  .fehler { background: #fdecea; color: #8a1c12; padding: 10px; border-radius: 4px; }
</style>
</head>
<body><main>
${body}
</main></body>
</html>
`;
}

function loginForm(uid, { email = '', error = '' } = {}) {
  const message = error ? `<p class="fehler" id="fehlermeldung" role="alert">${escapeHtml(error)}</p>` : '';
  return page('Anmelden – Velmo Lernen', `<h1>Anmelden</h1>
<p>Bitte melden Sie sich mit Ihrem Velmo-Konto an.</p>
${message}
<form method="post" action="${LOGIN_PATH}/${encodeURIComponent(uid)}" autocomplete="off">
  <label for="email">E-Mail-Adresse</label>
  <input id="email" name="email" type="email" value="${escapeHtml(email)}" required autofocus>
  <label for="password">Passwort</label>
  <input id="password" name="password" type="password" required>
  <button type="submit" id="anmelden">Anmelden</button>
</form>`);
}

export function createIdentity({ base, accessTokenTtl, faults }) {
  const { privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  const jwk = { ...privateKey.export({ format: 'jwk' }), kid: crypto.randomBytes(8).toString('hex'), use: 'sig', alg: 'RS256' };

  const provider = new Provider(`${base}${REALM_PREFIX}`, {
    clients: [{
      client_id: CLIENT_ID,
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      // Loopback redirects of native clients match on any port.
      redirect_uris: ['http://127.0.0.1/velmolernen'],
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
    }],
    jwks: { keys: [jwk] },
    // Everything runs on one machine; short token lifetimes must mean what they say.
    clockTolerance: 0,
    cookies: { keys: [crypto.randomBytes(32).toString('hex')] },
    scopes: ['openid', 'offline_access'],
    claims: {
      openid: ['sub', 'customerNumber', 'name', 'displayName', 'email', 'email_verified', 'preferred_username', 'realm_access'],
    },
    // The program reads the user from the id token of the token reply.
    conformIdTokenClaims: false,
    findAccount: async (_ctx, id) => {
      const account = ACCOUNTS.find((a) => a.accountId === id);
      return account && { accountId: id, claims: async () => claimsOf(account) };
    },
    pkce: { required: () => true },
    // The program asks for offline_access without prompt=consent; the provider
    // drops that scope then, so refresh tokens are issued by client instead.
    issueRefreshToken: async (_ctx, client) => client.grantTypeAllowed('refresh_token'),
    rotateRefreshToken: true,
    expiresWithSession: async () => false,
    interactions: { url: (_ctx, interaction) => `${LOGIN_PATH}/${interaction.uid}` },
    features: {
      devInteractions: { enabled: false },
      revocation: { enabled: true },
      rpInitiatedLogout: { enabled: false },
    },
    routes: {
      authorization: '/protocol/openid-connect/auth',
      token: '/protocol/openid-connect/token',
      userinfo: '/protocol/openid-connect/userinfo',
      jwks: '/protocol/openid-connect/certs',
      revocation: '/protocol/openid-connect/revoke',
    },
    ttl: {
      AccessToken: accessTokenTtl,
      AuthorizationCode: 120,
      IdToken: 3600,
      Interaction: 3600,
      Grant: 30 * 24 * 3600,
      Session: 14 * 24 * 3600,
      RefreshToken: 30 * 24 * 3600,
    },
    renderError: async (ctx, out) => {
      ctx.type = 'html';
      ctx.body = page('Fehler – Velmo Lernen', `<h1>Es ist ein Fehler aufgetreten</h1>
<p class="fehler">${escapeHtml(out.error)}: ${escapeHtml(out.error_description || '')}</p>`);
    },
  });
  provider.on('server_error', (_ctx, err) => { console.error('identity server error:', err); });

  const callback = provider.callback();

  async function bearerAccount(req) {
    const header = req.headers.authorization || '';
    const m = /^Bearer\s+(\S+)$/i.exec(header);
    if (!m) return undefined;
    const token = await provider.AccessToken.find(m[1]);
    if (!token || token.clientId !== CLIENT_ID) return undefined;
    return ACCOUNTS.find((a) => a.accountId === token.accountId);
  }

  async function endSessionByCookie(req) {
    const id = parseCookies(req)._session;
    if (!id) return false;
    const session = await provider.Session.find(id);
    if (!session) return false;
    await session.destroy();
    return true;
  }

  async function revokeRefreshToken(value) {
    const token = await provider.RefreshToken.find(value);
    if (!token || token.clientId !== CLIENT_ID) return false;
    const grant = await provider.Grant.find(token.grantId);
    if (grant) await grant.destroy();
    await provider.RefreshToken.adapter.revokeByGrantId(token.grantId);
    if (token.sessionUid) {
      const session = await provider.Session.findByUid(token.sessionUid);
      if (session) await session.destroy();
    }
    return true;
  }

  function loggedOutPage(res) {
    sendHtml(res, 200, page('Abgemeldet – Velmo Lernen', '<h1>Sie sind abgemeldet.</h1><p>Sie können dieses Fenster schließen.</p>'), {
      'Set-Cookie': ['_session=; Path=/; Max-Age=0; HttpOnly', '_session.sig=; Path=/; Max-Age=0; HttpOnly'],
    });
  }

  // The provider always asks native clients for consent; it is given without
  // asking the user, adding whatever the grant still lacks.
  async function grantConsent(req, res, details) {
    const { prompt: { details: missing }, params, session } = details;
    let grant = details.grantId ? await provider.Grant.find(details.grantId) : undefined;
    if (!grant) grant = new provider.Grant({ accountId: session.accountId, clientId: params.client_id });
    if (missing.missingOIDCScope) grant.addOIDCScope(missing.missingOIDCScope.join(' '));
    if (missing.missingOIDCClaims) grant.addOIDCClaims(missing.missingOIDCClaims);
    if (missing.missingResourceScopes) {
      for (const [indicator, scopes] of Object.entries(missing.missingResourceScopes)) grant.addResourceScope(indicator, scopes.join(' '));
    }
    const grantId = await grant.save();
    await provider.interactionFinished(req, res, { consent: { grantId } }, { mergeWithLastSubmission: true });
  }

  async function handleLogin(req, res, uid) {
    let details;
    try {
      details = await provider.interactionDetails(req, res);
    } catch {
      sendHtml(res, 400, page('Anmeldung abgelaufen – Velmo Lernen', '<h1>Die Anmeldung ist abgelaufen.</h1><p>Bitte starten Sie die Anmeldung erneut.</p>'));
      return;
    }
    if (details.uid !== uid) {
      sendHtml(res, 400, page('Anmeldung abgelaufen – Velmo Lernen', '<h1>Die Anmeldung ist abgelaufen.</h1><p>Bitte starten Sie die Anmeldung erneut.</p>'));
      return;
    }
    if (details.prompt.name === 'consent') {
      await grantConsent(req, res, details);
      return;
    }
    if (req.method === 'GET') {
      sendHtml(res, 200, loginForm(uid));
      return;
    }
    if (req.method !== 'POST') {
      sendJson(res, 405, { error: 'method_not_allowed' });
      return;
    }
    const form = new URLSearchParams((await readBody(req)).toString('utf8'));
    const account = findAccountByEmail(form.get('email'));
    if (!account || !crypto.timingSafeEqual(
      crypto.createHash('sha256').update(form.get('password') || '').digest(),
      crypto.createHash('sha256').update(account.password).digest(),
    )) {
      sendHtml(res, 200, loginForm(uid, { email: form.get('email') || '', error: 'Ungültige E-Mail-Adresse oder falsches Passwort. Bitte versuchen Sie es erneut.' }));
      return;
    }
    await provider.interactionFinished(req, res, { login: { accountId: account.accountId } }, { mergeWithLastSubmission: false });
  }

  async function handleLogout(req, res) {
    if (req.method === 'GET') {
      await endSessionByCookie(req);
      loggedOutPage(res);
      return;
    }
    if (req.method !== 'POST') {
      sendJson(res, 405, { error: 'method_not_allowed' });
      return;
    }
    const form = new URLSearchParams((await readBody(req)).toString('utf8'));
    if (form.get('client_id') !== CLIENT_ID) {
      sendJson(res, 401, { error: 'unauthorized_client', error_description: 'Unbekannter Client' });
      return;
    }
    const refresh = form.get('refresh_token');
    if (!refresh || !(await revokeRefreshToken(refresh))) {
      sendJson(res, 400, { error: 'invalid_grant', error_description: 'Ungültiges Refresh-Token' });
      return;
    }
    await endSessionByCookie(req);
    res.writeHead(204);
    res.end();
  }

  // Routes a request under the realm prefix; returns false when not ours.
  async function handle(req, res, pathname) {
    if (!pathname.startsWith(`${REALM_PREFIX}/`)) return false;
    if (pathname.startsWith(`${LOGIN_PATH}/`)) {
      await handleLogin(req, res, decodeURIComponent(pathname.slice(LOGIN_PATH.length + 1)));
      return true;
    }
    if (pathname === `${OIDC_PATH}/logout`) {
      await handleLogout(req, res);
      return true;
    }
    if (pathname === `${OIDC_PATH}/token` && req.method === 'POST' && faults.active('token', 'refuse-refresh')) {
      // Read the form ourselves to see the grant type; the provider then takes
      // the parsed body from req.body.
      const form = new URLSearchParams((await readBody(req)).toString('utf8'));
      if (form.get('grant_type') === 'refresh_token') {
        faults.consume('token', 'refuse-refresh');
        sendJson(res, 400, { error: 'invalid_grant', error_description: 'Refresh-Token abgelehnt (Testschalter)' });
        return true;
      }
      req.body = Object.fromEntries(form);
    }
    // The provider's issuer carries the realm prefix; it expects paths below it.
    // originalUrl tells it the mount path for the addresses it hands out.
    req.originalUrl = req.url;
    req.url = req.url.slice(REALM_PREFIX.length) || '/';
    await callback(req, res);
    return true;
  }

  return { provider, handle, bearerAccount, endSessionByCookie, loggedOutPage, errors };
}

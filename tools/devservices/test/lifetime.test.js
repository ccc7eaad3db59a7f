// The services end with the test run that started them, also when that run is
// interrupted before it could stop them.

import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const CTL = path.join(here, '..', '..', '..', 'tests', 'support', 'devservices-ctl');

function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return !stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
}

async function until(check, ms) {
  for (const end = Date.now() + ms; Date.now() < end;) {
    if (check()) return true;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return check();
}

function stateFolder(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'devservices-lifetime-'));
  t.after(() => {
    const pid = Number(fs.readFileSync(path.join(dir, 'server.pid'), 'utf8').trim() || 0);
    if (pid && alive(pid)) process.kill(-pid, 'SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
  });
  return dir;
}

test('a server started for a run that has ended stops by itself', async (t) => {
  const state = stateFolder(t);
  // The shell plays the test run: it starts the services and ends without stopping them.
  const run = spawnSync('sh', ['-c', `"${CTL}" start "${state}"; exit 0`], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const pid = Number(fs.readFileSync(path.join(state, 'server.pid'), 'utf8'));
  assert.ok(pid > 0);
  assert.ok(await until(() => !alive(pid), 10000), 'the server outlived the run that started it');
  assert.match(fs.readFileSync(path.join(state, 'server.log'), 'utf8'), /has ended, stopping/);
});

test('a server keeps running while its run goes on', async (t) => {
  const state = stateFolder(t);
  const run = spawn('sh', ['-c', `"${CTL}" start "${state}" && touch "${state}/started" && exec sleep 60`], { stdio: 'ignore' });
  t.after(() => run.kill('SIGKILL'));
  const log = () => (fs.existsSync(path.join(state, 'server.log')) ? fs.readFileSync(path.join(state, 'server.log'), 'utf8') : '');
  // The start waits up to 30 s for the server on a busy machine.
  assert.ok(await until(() => fs.existsSync(path.join(state, 'started')), 45000), `not started: ${log()}`);
  const pid = Number(fs.readFileSync(path.join(state, 'server.pid'), 'utf8'));
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.ok(alive(pid), 'the server stopped while the run was still going');
  run.kill('SIGKILL'); // the run is killed before it could stop the services
  assert.ok(await until(() => !alive(pid), 10000), 'the server outlived the killed run');
});

// Files of a folder under /medien/<name>, as a web server hands out media: with their
// length, single byte ranges (206) and nothing kept in a cache, so that each load really
// reads from the server. Only for benchmarks (--media <folder>).
import fs from 'node:fs';
import path from 'node:path';

const TYPES = { '.webm': 'video/webm', '.mp4': 'video/mp4', '.wav': 'audio/wav', '.html': 'text/html; charset=utf-8' };

export function createMedia(folder) {
  const root = path.resolve(folder);
  return function handle(req, res, url) {
    if (!url.pathname.startsWith('/medien/')) return false;
    const name = decodeURIComponent(url.pathname.slice('/medien/'.length));
    // One name in the folder itself, nothing else.
    if (!name || name.includes('/') || name.includes('\\') || name.startsWith('.')) {
      res.writeHead(404).end();
      return true;
    }
    const file = path.join(root, name);
    let size;
    try {
      size = fs.statSync(file).size;
    } catch {
      res.writeHead(404).end();
      return true;
    }
    const headers = {
      'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream',
      'Accept-Ranges': 'bytes',
      'Cache-Control': 'no-store',
    };
    const m = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range || '');
    let start = 0;
    let end = size - 1;
    let status = 200;
    if (m) {
      start = Number(m[1]);
      if (m[2] !== '') end = Math.min(Number(m[2]), size - 1);
      if (start >= size || start > end) {
        res.writeHead(416, { ...headers, 'Content-Range': `bytes */${size}` }).end();
        return true;
      }
      status = 206;
      headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
    }
    headers['Content-Length'] = end - start + 1;
    res.writeHead(status, headers);
    if (req.method === 'HEAD') {
      res.end();
      return true;
    }
    fs.createReadStream(file, { start, end }).pipe(res);
    return true;
  };
}

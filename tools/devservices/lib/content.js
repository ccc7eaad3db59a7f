// Sample catalogue: the products, who holds them, and their package archives,
// built from the folders under samples/ when the services start.

import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { buildZip } from './zip.js';

const SAMPLES = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'samples');

// The built-in demo product. The client takes these two values from the
// deployment file that the services write, so they live here only.
export const DEMO_PRODUCT_NUMBER = '978-3-00-190000-4';
export const DEMO_SERVICE_ID = '190000';

export const PUBLISHED = '2024-08-01T06:00:00.000Z';
export const MODIFIED = '2024-09-02T08:00:00.000Z';
// The date of updated packages when the update switch's own time is not known.
export const MODIFIED_UPDATE = '2025-02-03T08:00:00.000Z';

export const PRODUCTS = [
  {
    dienstId: '100101', productNumber: '978-3-00-100101-7', titel: 'Mathematik entdecken 5',
    untertitel: 'Digitales Schulbuch', klassenstufe: '5', bestandteil: 'Schülerbuch',
    farbe: '#1d5c8c', packages: ['base'], annotation: true,
  },
  {
    dienstId: '100102', productNumber: '978-3-00-100102-4', titel: 'Erdkunde unterwegs 6',
    untertitel: 'Schulbuch mit Medienpaket', klassenstufe: '6', bestandteil: 'Schülerbuch',
    farbe: '#2e7d32', packages: ['base', 'media'], annotation: true,
  },
  {
    dienstId: DEMO_SERVICE_ID, productNumber: DEMO_PRODUCT_NUMBER, titel: 'Probeprodukt: Biologie kennenlernen',
    untertitel: 'Zum Ausprobieren', klassenstufe: '5–6', bestandteil: 'Demo',
    farbe: '#8e44ad', packages: ['base'], annotation: false, demo: true,
  },
  {
    dienstId: '100103', productNumber: '978-3-00-100103-1', titel: 'Geschichte erleben 7',
    untertitel: 'Neue Auflage verfügbar', klassenstufe: '7', bestandteil: 'Lehrerband',
    farbe: '#c0392b', packages: ['base', 'media'], annotation: true, updatable: true,
  },
  {
    // No title: the shelf hides it until something is installed.
    dienstId: '100104', productNumber: '978-3-00-100104-8', titel: '',
    untertitel: '', klassenstufe: '8', bestandteil: '',
    farbe: '#7f8c8d', packages: ['base'], annotation: false,
  },
];

export const ACCOUNTS = [
  {
    accountId: '3f8a2c10-5b1e-4d7a-9c21-0a1b2c3d4e01', email: 'lehrerin@velmo.test', password: 'Tafel2024',
    name: 'Frau Lena Berger', customerNumber: 'K-100001', roles: ['lehrer', 'offline_access'],
    holds: ['100101', '100102', '100103', '100104'], label: 'Lehrkraft',
  },
  {
    accountId: '3f8a2c10-5b1e-4d7a-9c21-0a1b2c3d4e02', email: 'schueler@velmo.test', password: 'Heft2024',
    name: 'Tim Schneider', customerNumber: 'K-200002', roles: ['offline_access'],
    holds: ['100101', '100103'], label: 'Schüler',
  },
];

function fill(text, product) {
  return text
    .replaceAll('{{TITEL}}', product.titel || 'Ohne Titel')
    .replaceAll('{{UNTERTITEL}}', product.untertitel || '')
    .replaceAll('{{DIENST_ID}}', product.dienstId);
}

function readTree(root, prefix = '') {
  const out = [];
  for (const name of fs.readdirSync(path.join(root, prefix)).sort()) {
    const rel = prefix ? `${prefix}/${name}` : name;
    const full = path.join(root, rel);
    if (fs.statSync(full).isDirectory()) {
      out.push({ name: `${rel}/`, data: '' });
      out.push(...readTree(root, rel));
    } else {
      out.push({ name: rel, data: fs.readFileSync(full) });
    }
  }
  return out;
}

function templated(entries, product) {
  return entries.map((e) => (/\.(html|js|css)$/.test(e.name)
    ? { name: e.name, data: fill(e.data.toString('utf8'), product) }
    : e));
}

function escapeXml(s) {
  return String(s).replace(/[<>&"']/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;', "'": '&apos;' }[c]));
}

function produktXml(product) {
  const protect = product.annotation
    ? '  <protect_options>\n    <annoconnect_possible>true</annoconnect_possible>\n  </protect_options>\n'
    : '';
  return `<?xml version="1.0" encoding="UTF-8"?>
<produkt>
  <titel>${escapeXml(product.titel)}</titel>
  <produktnummer>${escapeXml(product.productNumber)}</produktnummer>
  <annotation_server>
    <version>2.1</version>
    <service_id>${escapeXml(product.dienstId)}</service_id>
    <service_key>${escapeXml(serviceKey(product))}</service_key>
    <bookshelf_id>${escapeXml(`BS-${product.dienstId}`)}</bookshelf_id>
    <mandant_id>velmo</mandant_id>
  </annotation_server>
${protect}</produkt>
`;
}

export function serviceKey(product) {
  return `dienst-${product.dienstId}-schluessel`;
}

// A one-page PDF with a line of text, written by hand so that no binary file
// needs to be kept in the repository.
function pdf(title) {
  const text = title.replace(/[()\\]/g, '').replace(/[^\x20-\x7e]/g, '?');
  const stream = `BT /F1 20 Tf 60 760 Td (Arbeitsblatt) Tj 0 -30 Td /F1 12 Tf (${text}) Tj ET`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let body = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((o, i) => { offsets.push(body.length); body += `${i + 1} 0 obj\n${o}\nendobj\n`; });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) body += `${String(off).padStart(10, '0')} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, 'latin1');
}

export function cover(product) {
  const words = (product.titel || 'Ohne Titel').split(' ');
  const lines = [];
  for (const w of words) {
    if (lines.length && (lines[lines.length - 1] + ' ' + w).length <= 14) lines[lines.length - 1] += ` ${w}`;
    else lines.push(w);
  }
  const text = lines.map((l, i) => `<text x="20" y="${70 + i * 30}" font-family="sans-serif" font-size="24" font-weight="bold" fill="#fff">${escapeXml(l)}</text>`).join('\n  ');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="300" height="420" viewBox="0 0 300 420">
  <rect width="300" height="420" fill="${product.farbe}"/>
  <rect x="0" y="330" width="300" height="90" fill="#ffffff" opacity="0.9"/>
  ${text}
  <text x="20" y="370" font-family="sans-serif" font-size="16" fill="#333">${escapeXml(product.bestandteil)}</text>
  <text x="20" y="396" font-family="sans-serif" font-size="14" fill="#555">Klasse ${escapeXml(product.klassenstufe)}</text>
  <circle cx="250" cy="250" r="40" fill="#ffffff" opacity="0.25"/>
</svg>
`;
}

function packageEntries(product, kind) {
  if (kind === 'media') {
    return templated(readTree(path.join(SAMPLES, 'medien')), product);
  }
  const entries = templated(readTree(path.join(SAMPLES, 'basis')), product);
  entries.push({ name: 'produkt.xml', data: produktXml(product) });
  entries.push({ name: 'docs/', data: '' });
  entries.push({ name: 'docs/arbeitsblatt.pdf', data: pdf(product.titel || product.dienstId) });
  return entries;
}

function uncompressedSize(entries) {
  return entries.reduce((n, e) => n + (Buffer.isBuffer(e.data) ? e.data.length : Buffer.byteLength(e.data)), 0);
}

// Builds every package once. Returns a map file name -> package record.
export function buildPackages() {
  const packages = new Map();
  for (const product of PRODUCTS) {
    product.packageRecords = [];
    product.packages.forEach((kind, i) => {
      const entries = product.largeMiB ? largeEntries(product) : packageEntries(product, kind);
      const zip = buildZip(entries);
      const record = {
        product, kind, aid: String(i + 1), file: `${product.dienstId}-${kind === 'base' ? 'grundpaket' : 'medienpaket'}.zip`,
        zip, sizeUncompressed: uncompressedSize(entries),
        hash: crypto.createHash('sha256').update(zip).digest('hex'),
        revision: 0,
        // The large package's random blocks cannot be made again: a revision reuses them.
        entries: product.largeMiB ? entries : undefined,
      };
      packages.set(record.file, record);
      product.packageRecords.push(record);
    });
  }
  return packages;
}

// The package in a later revision: the same files plus "revision.txt", so that its
// bytes, size and validators differ (a package the publisher changed meanwhile).
export function revisedRecord(record, revision) {
  const entries = record.entries ? [...record.entries] : packageEntries(record.product, record.kind);
  entries.push({ name: 'revision.txt', data: `Revision ${revision}\n` });
  const zip = buildZip(entries);
  return {
    ...record, zip, revision, sizeUncompressed: uncompressedSize(entries),
    hash: crypto.createHash('sha256').update(zip).digest('hex'),
  };
}

// A product with one large base package (the benchmark's): the sample pages plus `mib`
// MiB of random bytes in blocks, stored. Held by the teacher's account.
export const LARGE_SERVICE_ID = '100105';

export function addLargeProduct(mib) {
  if (PRODUCTS.some((p) => p.dienstId === LARGE_SERVICE_ID)) return;
  PRODUCTS.push({
    dienstId: LARGE_SERVICE_ID, productNumber: '978-3-00-100105-5', titel: 'Atlas der Welt (großes Paket)',
    untertitel: `Paket mit ${mib} MiB`, klassenstufe: '5–10', bestandteil: 'Atlas',
    farbe: '#b9770e', packages: ['base'], annotation: false, largeMiB: mib,
  });
  ACCOUNTS.find((a) => a.email === 'lehrerin@velmo.test').holds.push(LARGE_SERVICE_ID);
}

function largeEntries(product) {
  const entries = packageEntries(product, 'base');
  const block = 16 * 1024 * 1024;
  let left = product.largeMiB * 1024 * 1024;
  entries.push({ name: 'daten/', data: '' });
  for (let i = 1; left > 0; i += 1) {
    const size = Math.min(block, left);
    entries.push({ store: true, name: `daten/block-${String(i).padStart(4, '0')}.bin`, data: crypto.randomBytes(size) });
    left -= size;
  }
  return entries;
}

// A base package with `count` more small pages under "bulk/": an archive of a few
// thousand files, for tests that stop the unpacking or the move half-way. The pages are
// stored, not deflated: building thousands of deflated entries takes seconds.
export function bulkRecord(record, count) {
  const entries = packageEntries(record.product, record.kind);
  entries.push({ name: 'bulk/', data: '' });
  for (let i = 1; i <= count; i += 1) {
    const n = String(i).padStart(5, '0');
    entries.push({ store: true, name: `bulk/seite-${n}.html`, data: `<!DOCTYPE html><html lang="de"><body><p>Seite ${n} von ${count}: ${record.product.titel || record.product.dienstId}</p></body></html>\n` });
  }
  const zip = buildZip(entries);
  return {
    ...record, zip, entries, sizeUncompressed: uncompressedSize(entries),
    hash: crypto.createHash('sha256').update(zip).digest('hex'),
  };
}

// Zips for the fault switches: what a broken or hostile server might send.
export function faultZip(kind, product, entry) {
  const good = packageEntries(product, 'base');
  switch (kind) {
    case 'corrupt-zip': {
      const zip = buildZip(good);
      const broken = Buffer.from(zip);
      // Keep the signatures so it still looks like a zip, but break the data
      // and the central directory.
      for (let i = 64; i < broken.length - 30; i += 7) broken[i] ^= 0x5a;
      return broken;
    }
    case 'zip-slip':
      return buildZip([...good, { name: entry ?? '../../ausgebrochen.txt', data: 'Dieser Eintrag will aus dem Produktordner heraus.\n' }]);
    case 'zip-absolute':
      return buildZip([...good, { name: entry ?? '/tmp/velmo-absolut.txt', data: 'Absoluter Pfad im Archiv.\n' }]);
    case 'zip-symlink':
      return buildZip([...good, { name: 'js/verweis', data: '/etc/passwd', symlink: true }]);
    case 'zip-bomb':
      // 64 KiB of zeros that claim to unpack to almost 4 GiB.
      return buildZip([...good, { name: 'bombe.bin', data: Buffer.alloc(65536), declaredSize: 0xfffffff0 }]);
    default:
      throw new Error(`unknown zip fault ${kind}`);
  }
}


'use strict';
// V8's own RegExp, serving the program over stdin/stdout. The frame layout is the one
// engines/HelperProtocol.h describes: every frame is a little-endian u32 length and that many
// bytes. Texts travel as UTF-8; offsets go back in UTF-16 units, JavaScript's own, and the
// program turns them into bytes.
const fs = require('fs');

const HELLO = Buffer.from('NIMRA-HELPER 1');
const UNSET = 0xFFFFFFFF;
const GLOBAL = 1, MULTILINE = 2, CASE_SENSITIVE = 4, KEPT_SUBJECT = 8;
const OK = 0, REFUSED = 1, FAILED = 2, PART = 3;
// Offsets per part of an answer: the program lists a part's matches while the next are found.
const PART_ENTRIES = 1 << 16;
const UTF16_UNITS = 2;

function readExact(n) {
  const buf = Buffer.allocUnsafe(n);
  let got = 0;
  while (got < n) {
    let r;
    try {
      r = fs.readSync(0, buf, got, n - got, null);
    } catch (e) {
      if (e.code === 'EAGAIN') continue;
      if (e.code === 'EOF') process.exit(0);
      throw e;
    }
    if (r === 0) process.exit(0);
    got += r;
  }
  return buf;
}

function writeAll(buf) {
  let done = 0;
  while (done < buf.length) done += fs.writeSync(1, buf, done, buf.length - done);
}

function writeFrame(parts) {
  const head = Buffer.allocUnsafe(4);
  head.writeUInt32LE(parts.reduce((n, p) => n + p.length, 0));
  writeAll(head);
  for (const p of parts) writeAll(p);
}

function textField(buf) {
  const head = Buffer.allocUnsafe(4);
  head.writeUInt32LE(buf.length);
  return Buffer.concat([head, buf]);
}

// Capturing groups and their names in source order. Unicode mode has no nested classes, so
// escapes and one level of [...] are all that can hide a parenthesis.
function groupNames(source) {
  const names = [''];
  let inClass = false;
  for (let i = 0; i < source.length; ++i) {
    const c = source[i];
    if (c === '\\') { ++i; continue; }
    if (inClass) { if (c === ']') inClass = false; continue; }
    if (c === '[') { inClass = true; continue; }
    if (c !== '(') continue;
    if (source[i + 1] !== '?') { names.push(''); continue; }
    if (source[i + 2] === '<' && source[i + 3] !== '=' && source[i + 3] !== '!') {
      const end = source.indexOf('>', i + 3);
      names.push(source.slice(i + 3, end));
    }
  }
  return names;
}

function search(source, flags, text) {
  const base = 'u' + (flags & GLOBAL ? 'g' : '') + (flags & MULTILINE ? 'm' : '') + (flags & CASE_SENSITIVE ? '' : 'i');
  const plain = new RegExp(source, base); // first, so that a syntax error names the expression as given
  const groups = new RegExp(source + '|', base.replace('g', '')).exec('').length - 1;
  // Without groups the match's index and length say everything; the indices of the d flag
  // cost an array per match.
  const re = groups ? new RegExp(source, base + 'd') : plain;
  let names = groupNames(source);
  if (names.length !== groups + 1) names = new Array(groups + 1).fill('');
  const stride = 2 * (groups + 1);
  const partEntries = Math.max(stride, PART_ENTRIES - PART_ENTRIES % stride);
  const out = new Uint32Array(partEntries);
  let used = 0;
  const matches = flags & GLOBAL ? text.matchAll(re) : [re.exec(text)].filter((m) => m !== null);
  for (const m of matches) {
    if (used === partEntries) {
      const head = Buffer.allocUnsafe(10);
      head[0] = PART;
      head[1] = UTF16_UNITS;
      head.writeUInt32LE(groups, 2);
      head.writeUInt32LE(used / stride, 6);
      writeFrame([head, Buffer.from(out.buffer, 0, used * 4)]);
      used = 0;
    }
    if (groups === 0) {
      out[used++] = m.index;
      out[used++] = m.index + m[0].length;
    } else {
      const ind = m.indices;
      for (let k = 0; k <= groups; ++k) {
        const span = ind[k];
        out[used++] = span === undefined ? UNSET : span[0];
        out[used++] = span === undefined ? UNSET : span[1];
      }
    }
  }
  const head = Buffer.allocUnsafe(6);
  head[0] = OK;
  head[1] = UTF16_UNITS;
  head.writeUInt32LE(groups, 2);
  const tail = Buffer.allocUnsafe(4);
  tail.writeUInt32LE(used / stride);
  const offsets = Buffer.from(out.buffer, 0, used * 4);
  return [head, ...names.slice(1).map((n) => textField(Buffer.from(n))), tail, offsets];
}

// The subject of the last request that carried one, decoded: a request with KEPT_SUBJECT means
// it again, and is spared sending and decoding megabytes (V8 takes longer to decode a text with
// non-ASCII characters than to search it).
let kept = null;

function handle(body) {
  const op = String.fromCharCode(body[0]);
  const flags = body[1];
  let pos = 2;
  const fields = [];
  for (let k = 0; k < 3; ++k) {
    const n = body.readUInt32LE(pos);
    fields.push(k === 1 && flags & KEPT_SUBJECT ? null : body.toString('utf8', pos + 4, pos + 4 + n));
    pos += 4 + n;
  }
  const [source, subject, replacement] = fields;
  if (subject !== null) kept = subject;
  const text = kept;
  if (text === null) return [Buffer.from([FAILED]), textField(Buffer.from('no subject kept'))];
  try {
    if (op === 'S') return search(source, flags, text);
    const re = new RegExp(source, 'u' + (flags & GLOBAL ? 'g' : '') + (flags & MULTILINE ? 'm' : '') +
                                  (flags & CASE_SENSITIVE ? '' : 'i'));
    return [Buffer.from([OK]), textField(Buffer.from(text.replace(re, replacement)))];
  } catch (e) {
    const status = e instanceof SyntaxError ? REFUSED : FAILED;
    return [Buffer.from([status]), textField(Buffer.from(String(e.message)))];
  }
}

writeFrame([HELLO]);
for (;;) {
  const n = readExact(4).readUInt32LE(0);
  writeFrame(handle(readExact(n)));
}

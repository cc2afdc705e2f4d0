'use strict';
// Runs every case of the differential table with node's own RegExp, in one process, in the
// form reference.py describes (offsets in UTF-16 units). Unicode mode, as the flavor uses.
const cases = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const out = cases.map((c) => {
  const flags = 'u' + (c.g ? 'g' : '') + (c.m ? 'm' : '') + (c.cs ? '' : 'i');
  try {
    if (c.r !== null) return '=' + c.s.replace(new RegExp(c.e, flags), c.r);
    const re = new RegExp(c.e, flags + 'd');
    const ms = c.g ? [...c.s.matchAll(re)] : [re.exec(c.s)].filter((m) => m !== null);
    return ms.map((m) => m.indices.map((x) => (x ? x[0] + '-' + x[1] : '-')).join(',')).join(';');
  } catch (e) {
    if (e instanceof SyntaxError) return '!';
    throw e;
  }
});
process.stdout.write(JSON.stringify(out));

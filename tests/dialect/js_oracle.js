// Answers a list of regular-expression cases with JavaScript's own RegExp, the reference the
// program's default dialect is compared with. Input (stdin): a JSON array of
// {p: pattern, s: subject, i: ignore case, m: multiline, g: global, r: replacement}.
// Output (stdout): a JSON array, one entry per case, of
// {ok: compiled, e: error text, m: [[start, end, g1start, g1end, ...], ...], r: replaced}
// with offsets in UTF-8 bytes (-1 for a group that did not take part) so that they compare
// directly with the engine's.
'use strict';

function byteOffset(text, index) {
    return Buffer.byteLength(text.slice(0, index), 'utf8');
}

function answer(c) {
    let flags = '';
    if (c.i) flags += 'i';
    if (c.m) flags += 'm';
    let re;
    try {
        re = new RegExp(c.p, flags + 'gd');
    } catch (err) {
        return {ok: false, e: String(err.message)};
    }
    const matches = [];
    re.lastIndex = 0;
    for (;;) {
        const found = re.exec(c.s);
        if (found === null) break;
        const row = [byteOffset(c.s, found.index), byteOffset(c.s, found.index + found[0].length)];
        for (let k = 1; k < found.length; ++k) {
            const span = found.indices[k];
            if (span === undefined) {
                row.push(-1, -1);
            } else {
                row.push(byteOffset(c.s, span[0]), byteOffset(c.s, span[1]));
            }
        }
        matches.push(row);
        if (!c.g) break;
        // The empty-match step of String.prototype.replace and matchAll without the u flag.
        if (found[0].length === 0) re.lastIndex = found.index + 1;
    }
    const replaced = c.s.replace(new RegExp(c.p, flags + (c.g ? 'g' : '')), c.r);
    return {ok: true, m: matches, r: replaced};
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
    const cases = JSON.parse(input);
    // Only ASCII on the way back: a reader may take a byte-order mark for a mere header.
    const text = JSON.stringify(cases.map(answer));
    process.stdout.write(text.replace(/[\u007f-\uffff]/g, (ch) => '\\u' + ch.charCodeAt(0).toString(16).padStart(4, '0')));
});

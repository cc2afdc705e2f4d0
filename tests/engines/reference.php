<?php
// Runs every case of the differential table with PHP's own preg functions, in one process, in
// the form reference.py describes (offsets in bytes, PHP's own unit). The expression goes
// between delimiters with the u modifier; i and m follow the options; a first match only is
// preg_match, a first replacement only is preg_replace's limit of 1.
function run(array $c): string
{
    $pattern = "\x01" . $c['e'] . "\x01u" . ($c['m'] ? 'm' : '') . ($c['cs'] ? '' : 'i');
    if ($c['r'] !== null) {
        $result = @preg_replace($pattern, $c['r'], $c['s'], $c['g'] ? -1 : 1);
        return $result === null ? '!' : '=' . $result;
    }
    $flags = PREG_OFFSET_CAPTURE | PREG_UNMATCHED_AS_NULL;
    if ($c['g']) {
        $n = @preg_match_all($pattern, $c['s'], $all, PREG_SET_ORDER | $flags);
    } else {
        $n = @preg_match($pattern, $c['s'], $one, $flags);
        $all = $n ? [$one] : [];
    }
    if ($n === false) {
        return '!';
    }
    $matches = [];
    // With PREG_UNMATCHED_AS_NULL every group is there, set or not; named ones twice.
    foreach ($all as $m) {
        $groups = [];
        foreach ($m as $k => $g) {
            if (is_int($k)) {
                $groups[] = $g[0] === null ? '-' : $g[1] . '-' . ($g[1] + strlen($g[0]));
            }
        }
        $matches[] = implode(',', $groups);
    }
    return implode(';', $matches);
}

echo json_encode(array_map('run', json_decode(file_get_contents('php://stdin'), true)), JSON_UNESCAPED_UNICODE);

#!/usr/bin/env python3
"""Deterministic benchmark corpus: English-like words, e-mail addresses, dates, numbers and runs
of Chinese characters that GBK can hold.

For every size it writes corpus-<N>m.txt (UTF-8, what the engines and command-line tools read)
and corpus-<N>m.gbk (the same text as GBK bytes, the form the program keeps its source text in).
The same seed gives the same bytes on every machine, so figures from two runs compare.

    python3 bench/make_corpus.py [--out bench/corpus] [--sizes 1,10,50] [--seed 20260101]
"""
import argparse
import os
import random

SYLLABLES = ("ba be bi bo bu ca ce ci co cu da de di do du fa fe fi fo fu ga ge gi go ha he hi ho "
             "ja je jo ka ke ki ko la le li lo lu ma me mi mo mu na ne ni no nu pa pe pi po pu ra "
             "re ri ro ru sa se si so su ta te ti to tu va ve vi vo wa we wi wo ya yo za ze zi zo "
             "str th sh ch tr pl gr cl an en in on un er ar or ent ist ous").split()
ENDINGS = ("", "", "", "", "s", "ed", "ing", "er", "ly", "tion")
# The five words of the case-insensitive alternation case; they occur in three spellings.
ALTERNATION_WORDS = ("alpha", "river", "storm", "garden", "silver")
LITERAL = "Nimra"
TLDS = ("com", "com", "com", "net", "org", "cn")
PUNCT = (",", ".", ";", ":", "!", "?", "(", ")")


def make_word(rng):
    word = "".join(rng.choice(SYLLABLES) for _ in range(rng.choice((1, 1, 2, 2, 2, 3))))
    word += rng.choice(ENDINGS)
    if rng.random() < 0.08:
        word = word.capitalize()
    return word


def chinese_pool(rng, count):
    """Common CJK ideographs, kept only where GBK has them (all of GB2312 level 1 does)."""
    pool = []
    while len(pool) < count:
        ch = chr(rng.randint(0x4E00, 0x9FA5))
        try:
            ch.encode("gbk")
        except UnicodeEncodeError:
            continue
        pool.append(ch)
    return pool + list("，。、：；“”（）")


def build_vocabulary(rng):
    words = [make_word(rng) for _ in range(6000)]
    for w in ALTERNATION_WORDS:
        words += [w, w.capitalize(), w.upper()]
    words.append(LITERAL)
    hanzi = chinese_pool(rng, 3000)
    runs = ["".join(rng.choice(hanzi) for _ in range(rng.randint(2, 12))) for _ in range(4000)]
    emails = ["%s%s@%s.%s" % (make_word(rng), rng.choice(("", "", ".", "_")) + str(rng.randint(1, 999))
                              if rng.random() < 0.3 else "", make_word(rng), rng.choice(TLDS))
              for _ in range(5000)]
    dates = ["%04d-%02d-%02d" % (rng.randint(1990, 2030), rng.randint(1, 12), rng.randint(1, 28))
             for _ in range(5000)]
    numbers = [str(rng.randint(0, 10 ** rng.randint(1, 9))) for _ in range(5000)]
    decimals = ["%d.%02d" % (rng.randint(0, 9999), rng.randint(0, 99)) for _ in range(2000)]
    # Weights per token kind: mostly prose, a few per cent of each structured kind, and enough
    # Chinese that a \w+ run meets about 1.6 million words in 10 MiB.
    kinds = [(words, 86.0), (runs, 4.0), (emails, 1.2), (dates, 1.2), (numbers, 4.0), (decimals, 1.0),
             (list(PUNCT), 2.0)]
    vocab, weights = [], []
    for tokens, weight in kinds:
        vocab += tokens
        weights += [weight / len(tokens)] * len(tokens)
    # The literal is rare on purpose: a literal case measures scanning speed, not match handling.
    weights[words.index(LITERAL)] = weights[0] * 0.5
    return vocab, weights


def generate(size, seed):
    rng = random.Random(seed)
    vocab, weights = build_vocabulary(rng)
    parts, total = [], 0
    while total < size:
        tokens = rng.choices(vocab, weights, k=20000)
        line_lengths = rng.choices(range(6, 18), k=2000)
        out, pos = [], 0
        for n in line_lengths:
            if pos + n > len(tokens):
                break
            out.append(" ".join(tokens[pos:pos + n]))
            pos += n
        chunk = ("\n".join(out) + "\n").encode("utf-8")
        parts.append(chunk)
        total += len(chunk)
    data = b"".join(parts)
    cut = data.rfind(b"\n", 0, size) + 1
    data = data[:cut]
    # Pad to the exact size with ASCII so every size is exactly N MiB.
    pad = size - len(data)
    if pad:
        data += (b"x" * (pad - 1) + b"\n") if pad > 1 else b"\n"
    return data


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus"))
    parser.add_argument("--sizes", default="1,10,50", help="sizes in MiB, comma-separated")
    parser.add_argument("--seed", type=int, default=20260101)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for mib in (int(s) for s in args.sizes.split(",")):
        utf8_path = os.path.join(args.out, "corpus-%dm.txt" % mib)
        gbk_path = os.path.join(args.out, "corpus-%dm.gbk" % mib)
        if os.path.exists(utf8_path) and os.path.exists(gbk_path):
            continue
        data = generate(mib * 1024 * 1024, args.seed + mib)
        for path, payload in ((utf8_path, data), (gbk_path, data.decode("utf-8").encode("gbk"))):
            tmp = path + ".tmp"
            with open(tmp, "wb") as f:
                f.write(payload)
            os.replace(tmp, path)
        print("wrote %s and %s" % (utf8_path, gbk_path))


if __name__ == "__main__":
    main()

# Ruby's own Regexp (Onigmo), serving the program over stdin/stdout. The frame layout is the one
# engines/HelperProtocol.h describes: every frame is a little-endian u32 length and that many
# bytes. Texts travel as UTF-8.
#
# The program's options map onto Ruby's as far as Ruby has them: case-insensitive is
# Regexp::IGNORECASE. Ruby's ^ and $ always match at line breaks, so the multi-line option
# changes nothing here; Ruby's own /m (a dot that matches a line break) is a different thing
# and is left to an inline (?m) in the expression.
#
# Offsets: Ruby 3.1's MatchData counts characters from the start of the text for every match,
# which makes a find-all quadratic on text beyond ASCII. The matches are found with a
# StringScanner, whose positions are bytes; the groups of a match come from matching the
# expression again at the same place in a short stretch of the text that looks the same to it:
# the match's own text when the expression cannot look outside what it consumes, the lines the
# match lies in when it only looks at its neighbours (^, $, \b, \B). Any other expression with
# groups uses MatchData#byteoffset where the Ruby has it (3.2 on), character offsets otherwise.
require 'strscan'

HELLO = 'NIMRA-HELPER 1'.b
UNSET = 0xFFFFFFFF
GLOBAL = 1
CASE_SENSITIVE = 4
KEPT_SUBJECT = 8
OK = 0
REFUSED = 1
FAILED = 2
PART = 3
# Offsets per part of an answer: the program lists a part's matches while the next are found.
PART_ENTRIES = 1 << 16
BYTES = 0
CODE_POINTS = 1

def text_field(s)
  s = s.b
  [s.bytesize].pack('V') + s
end

def write_frame(out, *parts)
  out.write([parts.sum(&:bytesize)].pack('V'), *parts)
  out.flush
end

def read_exact(input, n)
  data = input.read(n)
  raise EOFError if data.nil? || data.bytesize != n

  data
end

def parse_request(body)
  op = body.getbyte(0).chr
  flags = body.getbyte(1)
  pos = 2
  fields = Array.new(3) do
    n = body.byteslice(pos, 4).unpack1('V')
    field = body.byteslice(pos + 4, n).force_encoding(Encoding::UTF_8)
    pos += 4 + n
    field
  end
  [op, flags, fields]
end

# The number of capturing groups, known without a match: an empty alternative always matches
# the empty text. The line break ends a trailing comment of an extended-mode expression.
def group_count(expression, options)
  Regexp.new("(?:#{expression}\n)|", options).match('').size - 1
rescue RegexpError
  0
end

def group_names(re, groups)
  names = Array.new(groups + 1, '')
  re.named_captures.each { |name, indices| indices.each { |k| names[k] = name if k <= groups } }
  names
end

def spans_of(m, groups, unit, out)
  (0..groups).each do |g|
    span = unit == BYTES ? m.byteoffset(g) : m.offset(g)
    if span[0].nil?
      out << UNSET << UNSET
    else
      out.concat(span)
    end
  end
end

# What makes a match depend on text beyond the line breaks around it: lookaround, \A \z \Z \G
# \K, grapheme boundaries (\r\n is one grapheme), conditionals, the absence operator.
LOOKS_BEYOND_LINES = /\(\?<?[=!]|\\[AzZGKyY]|\(\?\(|\(\?~/.freeze
# What makes a match depend on the characters beside it: anchors and word boundaries, which
# read a line break the same as the start or end of a text. A false alarm only costs speed.
LOOKS_BESIDE = /(?<!\[)\^|\$|\\[bB]/.freeze

# The groups of the match the scanner just made, as byte offsets into the text, found by
# matching again at the same place in a window of the text that starts at byte base; false
# when that does not give the same match back (it always should).
def groups_in_window(re, window, base, scanner, groups, out)
  size = scanner.matched_size
  skip = scanner.pos - size - base
  m = re.match(window, skip.zero? ? 0 : window.byteslice(0, skip).length)
  return false if m.nil? || m.pre_match.bytesize != skip || m[0].bytesize != size

  ascii = window.ascii_only?
  (0..groups).each do |g|
    b = m.begin(g)
    if b.nil?
      out << UNSET << UNSET
    elsif ascii
      out << base + b << base + m.end(g)
    else
      out << base + window[0, b].bytesize << base + window[0, m.end(g)].bytesize
    end
  end
  true
end

# The lines a match lies in: a window whose ends look to ^, $, \b and \B as they do in the text.
def lines_around(text, bytes, scanner)
  from = scanner.pos - scanner.matched_size
  start = from.zero? ? 0 : (bytes.rindex("\n", from - 1) || -1) + 1
  stop = bytes.index("\n", scanner.pos) || bytes.bytesize
  [text.byteslice(start, stop - start), start]
end

# Matches in String#scan's order: after an empty match the next search starts one character on.
# Yields the scanner after each match; a false from the block starts over the slow way.
def scan_bytes(re, text, global)
  scanner = StringScanner.new(text, fixed_anchor: true)
  while scanner.scan_until(re)
    return false if yield(scanner) == false
    break unless global
    next unless scanner.matched_size.zero?
    break if scanner.eos?

    scanner.getch
  end
  true
end

# Yields each full part of the offsets of a search without groups; the answer holds the rest.
def search(re, expression, options, text, global)
  groups = group_count(expression, options)
  out = []
  count = 0
  unit = BYTES
  done = false
  if groups.zero?
    # The find-all everyone runs, kept free of a block call per match, and of every step per
    # match the language's own loop does not take: a tenth of the time goes otherwise.
    scanner = StringScanner.new(text, fixed_anchor: true)
    if !global
      out << scanner.pos - scanner.matched_size << scanner.pos if scanner.scan_until(re)
    else
      while scanner.scan_until(re)
        pos = scanner.pos
        size = scanner.matched_size
        out << pos - size << pos
        if out.size == PART_ENTRIES && block_given?
          yield out
          out = []
        end
        next if size != 0
        break if scanner.eos?

        scanner.getch
      end
    end
    count = out.size / 2
    done = true
  elsif !LOOKS_BEYOND_LINES.match?(expression)
    beside = LOOKS_BESIDE.match?(expression)
    bytes = text.b if beside
    done = scan_bytes(re, text, global) do |scanner|
      count += 1
      window, base = beside ? lines_around(text, bytes, scanner) : [scanner.matched, scanner.pos - scanner.matched_size]
      groups_in_window(re, window, base, scanner, groups, out)
    end
  end
  unless done
    out = []
    count = 0
    unit = MatchData.method_defined?(:byteoffset) ? BYTES : CODE_POINTS
    if global
      text.scan(re) do
        spans_of(Regexp.last_match, groups, unit, out)
        count += 1
      end
    elsif (m = re.match(text))
      spans_of(m, groups, unit, out)
      count = 1
    end
  end
  names = group_names(re, groups)
  head = [OK, unit, groups].pack('CCV') + names.drop(1).map { |n| text_field(n) }.join
  [head + [count].pack('V'), out.pack('V*')]
end

# The subject of the last request that carried one: a request with KEPT_SUBJECT means it
# again, and is spared sending megabytes.
$kept = nil

def handle(body, &part)
  op, flags, (expression, subject, replacement) = parse_request(body)
  if flags & KEPT_SUBJECT == 0
    $kept = subject
  elsif $kept.nil?
    return [[FAILED].pack('C'), text_field('no subject kept')]
  else
    subject = $kept
  end
  options = flags & CASE_SENSITIVE != 0 ? 0 : Regexp::IGNORECASE
  begin
    re = Regexp.new(expression, options)
  rescue RegexpError, ArgumentError, EncodingError => e
    return [[REFUSED].pack('C'), text_field(e.message)]
  end
  global = flags & GLOBAL != 0
  begin
    return search(re, expression, options, subject, global, &part) if op == 'S'

    result = global ? subject.gsub(re, replacement) : subject.sub(re, replacement)
    [[OK].pack('C'), text_field(result)]
  rescue IndexError, ArgumentError => e # an unknown \k<name> in the replacement
    [[REFUSED].pack('C'), text_field(e.message)]
  rescue RegexpError, NoMemoryError, SystemStackError => e # the match itself gave up
    [[FAILED].pack('C'), text_field("#{e.class}: #{e.message}")]
  end
end

def serve(input, output)
  input.binmode
  output.binmode
  write_frame(output, HELLO)
  loop do
    n = read_exact(input, 4).unpack1('V')
    answer = handle(read_exact(input, n)) do |offsets|
      write_frame(output, [PART, BYTES, 0, offsets.size / 2].pack('CCVV'), offsets.pack('V*'))
    end
    write_frame(output, *answer)
    # A find-all leaves millions of offsets behind; collected now, while the program shows the
    # answer, they do not slow the next run down, which otherwise paid a fifth more for them.
    GC.start
  end
rescue EOFError, Errno::EPIPE
  nil
end

serve($stdin, $stdout) if $PROGRAM_NAME == __FILE__

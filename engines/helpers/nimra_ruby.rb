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
# expression again on the match's own text, which gives the same groups whenever the expression
# cannot look outside what it consumes (no anchors, lookaround, \b, \G, \K or conditionals).
# Any other expression with groups uses MatchData#byteoffset where the Ruby has it (3.2 on) and
# character offsets otherwise.
require 'strscan'

HELLO = 'NIMRA-HELPER 1'.b
UNSET = 0xFFFFFFFF
GLOBAL = 1
CASE_SENSITIVE = 4
OK = 0
REFUSED = 1
FAILED = 2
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

# What makes a match depend on text outside the part it consumes. A false alarm only costs speed.
LOOKS_OUTSIDE = /(?<!\[)\^|\$|\(\?<?[=!]|\\[bBAzZGKyY]|\(\?\(|\(\?~/.freeze

# The groups of the match the scanner just made, as byte offsets into the text; nil when the
# match's text alone does not give the same match back (it always should).
def groups_in_match(re, scanner, groups, out)
  text = scanner.matched
  m = re.match(text)
  return nil if m.nil? || m.begin(0) != 0 || m.end(0) != text.length

  start = scanner.pos - text.bytesize
  ascii = text.ascii_only?
  (0..groups).each do |g|
    b = m.begin(g)
    if b.nil?
      out << UNSET << UNSET
    elsif ascii
      out << start + b << start + m.end(g)
    else
      out << start + text[0, b].bytesize << start + text[0, m.end(g)].bytesize
    end
  end
  true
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

def search(re, expression, options, text, global)
  groups = group_count(expression, options)
  out = []
  count = 0
  unit = BYTES
  done = false
  if groups.zero?
    # The find-all everyone runs, kept free of a block call per match.
    scanner = StringScanner.new(text, fixed_anchor: true)
    while scanner.scan_until(re)
      size = scanner.matched_size
      out << scanner.pos - size << scanner.pos
      break unless global
      next unless size.zero?
      break if scanner.eos?

      scanner.getch
    end
    count = out.size / 2
    done = true
  elsif !LOOKS_OUTSIDE.match?(expression)
    done = scan_bytes(re, text, global) do |scanner|
      count += 1
      groups_in_match(re, scanner, groups, out) ? true : false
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

def handle(body)
  op, flags, (expression, subject, replacement) = parse_request(body)
  options = flags & CASE_SENSITIVE != 0 ? 0 : Regexp::IGNORECASE
  begin
    re = Regexp.new(expression, options)
  rescue RegexpError, ArgumentError, EncodingError => e
    return [[REFUSED].pack('C'), text_field(e.message)]
  end
  global = flags & GLOBAL != 0
  begin
    return search(re, expression, options, subject, global) if op == 'S'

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
    write_frame(output, *handle(read_exact(input, n)))
  end
rescue EOFError, Errno::EPIPE
  nil
end

serve($stdin, $stdout) if $PROGRAM_NAME == __FILE__

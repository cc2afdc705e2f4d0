# Runs every case of the differential table with Ruby's own Regexp, in one process, in the form
# reference.py describes (offsets in characters). Case-insensitive is Regexp::IGNORECASE; Ruby's
# ^ and $ always match at line breaks, so the multi-line option has nothing to set.
require 'json'

def run(c)
  re = Regexp.new(c['e'], c['cs'] ? 0 : Regexp::IGNORECASE)
  s = c['s']
  return '=' + (c['g'] ? s.gsub(re, c['r']) : s.sub(re, c['r'])) unless c['r'].nil?

  matches = []
  if c['g']
    s.scan(re) { matches << Regexp.last_match }
  else
    m = re.match(s)
    matches << m if m
  end
  matches.map { |m| (0...m.size).map { |g| m.begin(g) ? "#{m.begin(g)}-#{m.end(g)}" : '-' }.join(',') }.join(';')
rescue RegexpError, IndexError
  '!'
end

$stdout.write(JSON.generate(JSON.parse($stdin.read).map { |c| run(c) }))

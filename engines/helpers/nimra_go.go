// Go's own regexp package, serving the program over stdin/stdout. The frame layout is the one
// engines/HelperProtocol.h describes: every frame is a little-endian u32 length and that many
// bytes. Offsets go back in bytes, Go's own unit, so the program converts nothing.
//
// Built with the standard library alone (no modules, no network) into the program's helpers.
package main

import (
	"bufio"
	"encoding/binary"
	"io"
	"os"
	"regexp"
)

const (
	flagGlobal        = 1
	flagMultiline     = 2
	flagCaseSensitive = 4
	flagKeptSubject   = 8

	statusOK      = 0
	statusRefused = 1
	statusFailed  = 2

	unitBytes = 0
	unset     = 0xFFFFFFFF
)

func text(out []byte, s string) []byte {
	out = binary.LittleEndian.AppendUint32(out, uint32(len(s)))
	return append(out, s...)
}

func writeFrame(w *bufio.Writer, body []byte) error {
	var head [4]byte
	binary.LittleEndian.PutUint32(head[:], uint32(len(body)))
	if _, err := w.Write(head[:]); err != nil {
		return err
	}
	if _, err := w.Write(body); err != nil {
		return err
	}
	return w.Flush()
}

type request struct {
	op                               byte
	flags                            byte
	expression, subject, replacement string
}

func parse(body []byte) (request, bool) {
	if len(body) < 2 {
		return request{}, false
	}
	r := request{op: body[0], flags: body[1]}
	pos := 2
	var fields [3]string
	for k := range fields {
		if len(body)-pos < 4 {
			return request{}, false
		}
		n := int(binary.LittleEndian.Uint32(body[pos:]))
		pos += 4
		if len(body)-pos < n {
			return request{}, false
		}
		fields[k] = string(body[pos : pos+n])
		pos += n
	}
	r.expression, r.subject, r.replacement = fields[0], fields[1], fields[2]
	return r, true
}

// The subject of the last request that carried one: a request with flagKeptSubject means it
// again, and is spared sending megabytes.
var kept *string

// The program's options become Go's inline flags. The expression is compiled once as given
// first, so that Go's message about a bad one quotes what the user wrote.
func compile(expression string, flags byte) (*regexp.Regexp, error) {
	re, err := regexp.Compile(expression)
	if err != nil {
		return nil, err
	}
	prefix := ""
	if flags&flagMultiline != 0 {
		prefix += "m"
	}
	if flags&flagCaseSensitive == 0 {
		prefix += "i"
	}
	if prefix == "" {
		return re, nil
	}
	return regexp.Compile("(?" + prefix + ")" + expression)
}

func search(re *regexp.Regexp, subject string, global bool) []byte {
	groups := re.NumSubexp()
	out := []byte{statusOK, unitBytes}
	out = binary.LittleEndian.AppendUint32(out, uint32(groups))
	for _, name := range re.SubexpNames()[1:] {
		out = text(out, name)
	}
	limit := 1
	if global {
		limit = -1
	}
	// Without groups the plain indices say everything and cost less per match.
	var all [][]int
	if groups == 0 {
		all = re.FindAllStringIndex(subject, limit)
	} else {
		all = re.FindAllStringSubmatchIndex(subject, limit)
	}
	out = binary.LittleEndian.AppendUint32(out, uint32(len(all)))
	if cap(out)-len(out) < len(all)*8*(groups+1) {
		grown := make([]byte, len(out), len(out)+len(all)*8*(groups+1))
		copy(grown, out)
		out = grown
	}
	for _, m := range all {
		for _, v := range m {
			if v < 0 {
				out = binary.LittleEndian.AppendUint32(out, unset)
			} else {
				out = binary.LittleEndian.AppendUint32(out, uint32(v))
			}
		}
	}
	return out
}

// Go's ReplaceAllString for a global replace; otherwise the first match alone, expanded by the
// same template rules ($1, ${1}, ${name}; $1x names the group "1x").
func replace(re *regexp.Regexp, subject, replacement string, global bool) string {
	if global {
		return re.ReplaceAllString(subject, replacement)
	}
	loc := re.FindStringSubmatchIndex(subject)
	if loc == nil {
		return subject
	}
	out := []byte(subject[:loc[0]])
	out = re.ExpandString(out, replacement, subject, loc)
	return string(append(out, subject[loc[1]:]...))
}

func handle(body []byte) []byte {
	r, ok := parse(body)
	if !ok || (r.op != 'S' && r.op != 'R') {
		return text([]byte{statusFailed}, "malformed request")
	}
	if r.flags&flagKeptSubject == 0 {
		subject := r.subject
		kept = &subject
	} else if kept == nil {
		return text([]byte{statusFailed}, "no subject kept")
	} else {
		r.subject = *kept
	}
	re, err := compile(r.expression, r.flags)
	if err != nil {
		return text([]byte{statusRefused}, err.Error())
	}
	global := r.flags&flagGlobal != 0
	if r.op == 'S' {
		return search(re, r.subject, global)
	}
	return text([]byte{statusOK}, replace(re, r.subject, r.replacement, global))
}

func main() {
	in := bufio.NewReaderSize(os.Stdin, 1<<16)
	out := bufio.NewWriterSize(os.Stdout, 1<<16)
	if writeFrame(out, []byte("NIMRA-HELPER 1")) != nil {
		return
	}
	var head [4]byte
	for {
		if _, err := io.ReadFull(in, head[:]); err != nil {
			return
		}
		body := make([]byte, binary.LittleEndian.Uint32(head[:]))
		if _, err := io.ReadFull(in, body); err != nil {
			return
		}
		if writeFrame(out, handle(body)) != nil {
			return
		}
	}
}

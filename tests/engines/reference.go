// Runs every case of the differential table with Go's own regexp package, in one process, in the
// form reference.py describes (offsets in bytes, Go's own unit). The program's options become
// Go's inline flags, as the Go flavor maps them; a first match only is the first of FindAll.
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"regexp"
	"strings"
)

type testCase struct {
	E  string  `json:"e"`
	S  string  `json:"s"`
	G  bool    `json:"g"`
	M  bool    `json:"m"`
	CS bool    `json:"cs"`
	R  *string `json:"r"`
}

func run(c testCase) string {
	prefix := ""
	if c.M {
		prefix += "m"
	}
	if !c.CS {
		prefix += "i"
	}
	expression := c.E
	if prefix != "" {
		expression = "(?" + prefix + ")" + expression
	}
	re, err := regexp.Compile(expression)
	if err != nil {
		return "!"
	}
	if c.R != nil {
		if c.G {
			return "=" + re.ReplaceAllString(c.S, *c.R)
		}
		loc := re.FindStringSubmatchIndex(c.S)
		if loc == nil {
			return "=" + c.S
		}
		return "=" + c.S[:loc[0]] + string(re.ExpandString(nil, *c.R, c.S, loc)) + c.S[loc[1]:]
	}
	limit := -1
	if !c.G {
		limit = 1
	}
	var matches []string
	for _, m := range re.FindAllStringSubmatchIndex(c.S, limit) {
		var groups []string
		for g := 0; g < len(m); g += 2 {
			if m[g] < 0 {
				groups = append(groups, "-")
			} else {
				groups = append(groups, fmt.Sprintf("%d-%d", m[g], m[g+1]))
			}
		}
		matches = append(matches, strings.Join(groups, ","))
	}
	return strings.Join(matches, ";")
}

func main() {
	var cases []testCase
	if err := json.NewDecoder(os.Stdin).Decode(&cases); err != nil {
		os.Exit(1)
	}
	out := make([]string, len(cases))
	for k, c := range cases {
		out[k] = run(c)
	}
	json.NewEncoder(os.Stdout).Encode(out)
}

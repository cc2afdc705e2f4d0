#!/bin/sh
# `file` for CPack's scan of the package's files: names printed raw, so the program's
# Chinese file name reaches dpkg-shlibdeps as it is instead of as octal escapes.
exec file -r "$@"

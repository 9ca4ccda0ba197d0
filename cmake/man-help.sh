#!/bin/sh
# Runs the program named by $KESTRANE for help2man, which reads options (and
# examples) from indented lines: the usage text indents none, so its option,
# continuation and example lines are indented here.
if [ "$1" = --help ]; then
  "$KESTRANE" --help | sed -e 's/^-/  -/' -e 's/^Open FILE/                          Open FILE/' \
    -e 's/^kestrane \(.*\)$/  kestrane \1\n/'
else
  exec "$KESTRANE" "$@"
fi

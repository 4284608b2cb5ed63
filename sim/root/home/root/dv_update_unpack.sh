#!/bin/sh
# The terminal's unpack step of an update, as it runs on a PC: the container $1 (a gzip'd tar,
# a path of the terminal) is unpacked into a fresh update work folder. Paths of the terminal
# lie below $JPOS_ROOT.
root="${JPOS_ROOT:-}"
work="$root/home/root/update"
rm -rf "$work"
mkdir -p "$work" || exit 1
exec tar -xzf "$root$1" -C "$work"

#!/bin/sh
# The factory default, as it runs on a PC: the default file $1 (a gzip'd tar, a path of the
# terminal) unpacked into the register's folder below $JPOS_ROOT, whole or not at all: it is
# unpacked into a work folder first, and its files go into the register's folder only when
# tar read all of it. Exit status 0 only when the register's folder has them all.
root="${JPOS_ROOT:-}"
[ -f "$root$1" ] || exit 1
work="$root/home/root/default_work"
rm -rf "$work"
mkdir -p "$work" || exit 1
if ! tar -xzf "$root$1" -C "$work"; then
  rm -rf "$work"
  exit 1
fi
cp -pR "$work/." "$root/media/mmcblk0p1/" || exit 1
rm -rf "$work"

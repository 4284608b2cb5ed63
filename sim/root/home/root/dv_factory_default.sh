#!/bin/sh
# The factory default, as it runs on a PC: the default file $1 (a gzip'd tar, a path of the
# terminal) unpacked into the register's folder below $JPOS_ROOT. Nothing without a file.
root="${JPOS_ROOT:-}"
[ -f "$root$1" ] || exit 1
exec tar -xzf "$root$1" -C "$root/media/mmcblk0p1"

#!/bin/sh
# The system backup onto the USB stick, as it runs on a PC: a gzip'd tar of home/root/ and
# the register's folder, named $1, on the first stick (media/sda1 ... media/sdh1 below
# $JPOS_ROOT). It is written under another name and renamed into place when whole.
root="${JPOS_ROOT:-}"
case "$1" in "" | */* | .*) exit 1 ;; esac
for stick in "$root"/media/sd?1; do
  [ -d "$stick" ] || continue
  tar -czf "$stick/$1.part" -C "$root/" home/root media/mmcblk0p1 &&
    mv "$stick/$1.part" "$stick/$1"
  exit $?
done
exit 1

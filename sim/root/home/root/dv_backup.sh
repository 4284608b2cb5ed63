#!/bin/sh
# The backup of the register's folder after an update, as it runs on a PC: a gzip'd tar in
# home/root/backup/ below $JPOS_ROOT, renamed into place when whole.
root="${JPOS_ROOT:-}"
backup="$root/home/root/backup"
mkdir -p "$backup" || exit 1
tar -czf "$backup/ymt_backup.tar.gz.part" -C "$root/media" mmcblk0p1 &&
  mv "$backup/ymt_backup.tar.gz.part" "$backup/ymt_backup.tar.gz"

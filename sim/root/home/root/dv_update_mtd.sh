#!/bin/sh
# The terminal's flash writer of boot loader, device tree and kernel, as it runs on a PC: the
# image kind ($1: UBOOT, DTB or KERNEL) and the file ($2) are noted in $JPOS_ROOT/sim/mtd.log.
root="${JPOS_ROOT:-}"
mkdir -p "$root/sim" || exit 1
printf '%s\n' "$*" >>"$root/sim/mtd.log"

#!/bin/sh
# Starts the administration window from the desktop on the user's own program folder,
# $XDG_DATA_HOME/kvserver (~/.local/share/kvserver), with the package's default settings on
# the first start. Pools go into cfg/pools.json there.
set -e
home="${XDG_DATA_HOME:-$HOME/.local/share}/kvserver"
if [ ! -e "$home/cfg/cfg.ini" ]; then
    mkdir -p "$home/cfg"
    cp /usr/share/kvserver/cfg.ini "$home/cfg/cfg.ini"
fi
exec /usr/bin/kvserver --home "$home" "$@"

#!/usr/bin/env bash
# Installs the Debian packages on this machine and checks them as an administrator would meet
# them: the system user and state folder, the unit, the man pages, the installed kvserverd
# serving a temporary home on loopback as the user kvserver, kvserverctl used by a member of the
# group kvserver, an upgrade that keeps the state, then remove and purge, after which only the
# system user and group are left (Debian leaves system users in place on purge).
#
#   tests/package/package_test.sh [PACKAGE.deb ...]
# Without packages it builds them with scripts/package.sh. Needs root and a Debian machine; it
# refuses to run where kvserverd or kvserver is installed already. systemd need not run.
# It puts the machine back as it found it, also when a check fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() { echo "package_test: FAIL: $*" >&2; exit 1; }
step() { echo "package_test: $*"; }

[ "$(id -u)" -eq 0 ] || fail "must run as root (it installs packages)"
for p in kvserverd kvserver; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv "not-installed"; then
    fail "$p is installed already; this test installs and purges it, so it leaves it alone"
  fi
done
[ ! -e /var/lib/kvserver ] || fail "/var/lib/kvserver exists already; it would be purged"

tmp=$(mktemp -d /tmp/kv-package-test.XXXXXX)
tester=kvpkgtest$$
server_pid=""
had_user=0
getent passwd kvserver >/dev/null && had_user=1
had_group=0
getent group kvserver >/dev/null && had_group=1

cleanup() {
  local status=$?
  set +e
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  for p in kvserver kvserverd; do
    dpkg-query -W "$p" >/dev/null 2>&1 && dpkg --purge "$p" >/dev/null 2>&1
  done
  getent passwd "$tester" >/dev/null && userdel "$tester"
  [ "$had_user" = 0 ] && getent passwd kvserver >/dev/null && userdel kvserver
  [ "$had_group" = 0 ] && getent group kvserver >/dev/null && groupdel kvserver
  rm -rf "$tmp"
  [ $status -eq 0 ] && echo "package_test: all checks passed" || echo "package_test: FAILED" >&2
  exit $status
}
trap cleanup EXIT

# The packages.
if [ $# -gt 0 ]; then
  debs=("$@")
else
  step "building the packages"
  mapfile -t debs < <(bash scripts/package.sh | grep '\.deb$')
fi
server_deb="" window_deb=""
for deb in "${debs[@]}"; do
  case "$(dpkg-deb -f "$deb" Package)" in
    kvserverd) server_deb=$(realpath "$deb") ;;
    kvserver) window_deb=$(realpath "$deb") ;;
  esac
done
[ -n "$server_deb" ] || fail "no kvserverd package among: ${debs[*]}"
dpkg-deb -f "$server_deb" Depends | grep -qi "qt" && fail "kvserverd depends on Qt"
to_install=("$server_deb")
[ -n "$window_deb" ] && to_install+=("$window_deb")

# Files that belong to the packages (not the folders they share with others).
package_files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print substr($6, 2) }'; }
owned=$tmp/owned
for deb in "${to_install[@]}"; do package_files "$deb"; done > "$owned"

step "installing ${to_install[*]##*/}"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${to_install[@]}" \
  > "$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log"; fail "apt-get install failed"; }

# What the install made.
getent passwd kvserver | grep -q ":/var/lib/kvserver:/usr/sbin/nologin$" ||
  fail "no system user kvserver with home /var/lib/kvserver: $(getent passwd kvserver)"
[ "$(stat -c '%U:%G %a' /var/lib/kvserver)" = "kvserver:kvserver 750" ] ||
  fail "/var/lib/kvserver is $(stat -c '%U:%G %a' /var/lib/kvserver)"
[ "$(stat -c '%U:%G %a' /var/lib/kvserver/cfg)" = "kvserver:kvserver 750" ] ||
  fail "/var/lib/kvserver/cfg is $(stat -c '%U:%G %a' /var/lib/kvserver/cfg)"
grep -qx "UdpPort=5000" /var/lib/kvserver/cfg/cfg.ini || fail "no default cfg.ini"
[ ! -e /var/lib/kvserver/cfg/pools.json ] || fail "a pool file was installed"
[ -f /lib/systemd/system/kvserverd.service ] || fail "no unit in /lib/systemd/system"
grep -q "^ExecStart=/usr/sbin/kvserverd --home /var/lib/kvserver$" /lib/systemd/system/kvserverd.service ||
  fail "the unit does not run /usr/sbin/kvserverd on /var/lib/kvserver"
# Whatever a client does, the server takes neither the machine's memory nor its processes.
for cap in "MemoryMax=[0-9]+[KMG]" "TasksMax=[0-9]+"; do
  grep -Eq "^$cap$" /lib/systemd/system/kvserverd.service || fail "the unit has no $cap"
done
# In a user namespace of its own the server would see every kvserverctl user as nobody.
if grep -q "^PrivateUsers=" /lib/systemd/system/kvserverd.service; then
  fail "the unit maps the users away (PrivateUsers=)"
fi
[ -L /etc/systemd/system/multi-user.target.wants/kvserverd.service ] ||
  fail "the service was not enabled"
for page in man8/kvserverd.8.gz man1/kvserverctl.1.gz man1/kvclient.1.gz; do
  [ -f "/usr/share/man/$page" ] || fail "no man page $page"
done
# The example pool file that the README and the messages name, a valid one.
example=/usr/share/doc/kvserverd/examples/pools.json
[ -f "$example" ] || fail "no example pool file at $example"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$example" ||
  fail "the example pool file is no JSON"
if [ -n "$window_deb" ]; then
  for file in /usr/bin/kvserver /usr/share/applications/kvserver.desktop \
              /usr/share/icons/hicolor/scalable/apps/kvserver.svg \
              /usr/share/icons/hicolor/48x48/apps/kvserver.png /usr/share/man/man1/kvserver.1.gz; do
    [ -f "$file" ] || fail "the window package lacks $file"
  done
fi
/usr/sbin/kvserverd --help | grep -q "usage: kvserverd" || fail "kvserverd --help"

# A throwaway administrator in the group kvserver.
useradd --system --no-create-home --shell /usr/sbin/nologin --groups kvserver "$tester"
# setpriv runs the program itself (no session process between), with the user's groups.
as_user() { local user=$1; shift; setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups "$@"; }
as_admin() { as_user "$tester" "$@"; }

# Without --home, kvserverctl looks at the installed service's home.
if as_admin /usr/bin/kvserverctl status > "$tmp/out" 2> "$tmp/err"; then
  fail "kvserverctl status found a server at the default home"
fi
grep -q "/var/lib/kvserver" "$tmp/err" || fail "kvserverctl's default home: $(cat "$tmp/err")"

# The installed kvserverd as the user kvserver, on a temporary home bound to loopback.
read -r udp_port tcp_port < <(python3 - <<'EOF'
import socket
ports = []
while len(ports) < 2:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as t, \
         socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
        t.bind(("127.0.0.1", 0))
        port = t.getsockname()[1]
        try:
            u.bind(("0.0.0.0", port))
        except OSError:
            continue
        ports.append(port)
print(*ports)
EOF
)
home=$tmp/home
chmod 0711 "$tmp"
install -d -o kvserver -g kvserver -m 0750 "$home" "$home/cfg"
printf '[ServerParameter]\nUdpPort=%s\nTCPPort=%s\nRefreshTime=60000\n\n[ServerIP]\nAddress=127.0.0.1\n' \
  "$udp_port" "$tcp_port" > "$home/cfg/cfg.ini"
chown kvserver:kvserver "$home/cfg/cfg.ini"

step "running /usr/sbin/kvserverd as kvserver on UDP $udp_port, TCP 127.0.0.1:$tcp_port"
(umask 0027 && exec setpriv --reuid=kvserver --regid=kvserver --init-groups \
  /usr/sbin/kvserverd --home "$home") \
  > "$tmp/server.out" 2> "$tmp/server.err" &
server_pid=$!
for _ in $(seq 100); do
  grep -q "serving on" "$tmp/server.out" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "serving on UDP port $udp_port and TCP 127.0.0.1:$tcp_port" "$tmp/server.out" ||
  fail "kvserverd does not serve: $(cat "$tmp/server.out" "$tmp/server.err")"
grep -q "no pool file at $home/cfg/pools.json" "$tmp/server.err" ||
  fail "kvserverd does not say where the pool file goes: $(cat "$tmp/server.err")"
socket=$home/cfg/kvserver.sock
[ "$(stat -c '%U:%G %a' "$socket")" = "kvserver:kvserver 660" ] ||
  fail "the control socket is $(stat -c '%U:%G %a' "$socket")"

as_admin /usr/bin/kvserverctl --home "$home" status --json > "$tmp/status" 2> "$tmp/err" ||
  as_admin /usr/bin/kvserverctl --home "$home" status > "$tmp/status" 2> "$tmp/err" ||
  fail "kvserverctl status as a member of kvserver: $(cat "$tmp/err")"
grep -q "\"udpPort\": *$udp_port" "$tmp/status" || grep -q "$udp_port" "$tmp/status" ||
  fail "kvserverctl status does not show the server: $(cat "$tmp/status")"
if as_user nobody /usr/bin/kvserverctl --home "$home" status > /dev/null 2>&1; then
  fail "a user outside the group kvserver reached the control socket"
fi
# The server names the administrator at the other end of its control socket.
as_admin /usr/bin/kvserverctl --home "$home" refresh > /dev/null 2> "$tmp/err" ||
  fail "kvserverctl refresh as a member of kvserver: $(cat "$tmp/err")"
for _ in $(seq 50); do
  grep -q "administrator ctl:$tester began a refresh scan" "$tmp/server.err" && break
  sleep 0.1
done
grep -q "administrator ctl:$tester began a refresh scan" "$tmp/server.err" ||
  fail "the server does not name who began the scan: $(cat "$tmp/server.err")"

kill -TERM "$server_pid"
wait "$server_pid" || fail "kvserverd ended with $? on SIGTERM"
server_pid=""
[ ! -e "$socket" ] || fail "the control socket outlived the server"

# The history of the stopped server, read by a member of the group without creating a file.
ls "$home/cfg" > "$tmp/files.before"
as_admin /usr/bin/kvserverctl --home "$home" history > "$tmp/out" 2> "$tmp/err" ||
  fail "kvserverctl history of a stopped server as a member of kvserver: $(cat "$tmp/err")"
grep -q "ctl:$tester" "$tmp/out" || fail "the history does not name the administrator: $(cat "$tmp/out")"
ls "$home/cfg" | cmp -s - "$tmp/files.before" || fail "reading the history changed $home/cfg"
for file in history.sqlite history.sqlite-wal history.sqlite-shm; do
  [ "$(stat -c '%U:%G %a' "$home/cfg/$file")" = "kvserver:kvserver 640" ] ||
    fail "$file is $(stat -c '%U:%G %a' "$home/cfg/$file")"
done
if as_user nobody /usr/bin/kvserverctl --home "$home" history > /dev/null 2> "$tmp/err"; then
  fail "a user outside the group kvserver read the history"
fi
grep -q "permission denied" "$tmp/err" || fail "an outsider is not told why: $(cat "$tmp/err")"
# Without a server, the tool writes cfg.ini itself, as root here, and leaves it the service's.
/usr/bin/kvserverctl --home "$home" mac P01 add 00:1a:2b:3c:4d:5e > /dev/null 2> "$tmp/err" ||
  fail "kvserverctl mac without a server: $(cat "$tmp/err")"
[ "$(stat -c '%U:%G' "$home/cfg/cfg.ini")" = "kvserver:kvserver" ] ||
  fail "a root edit took cfg.ini: $(stat -c '%U:%G %a' "$home/cfg/cfg.ini")"

# An upgrade (the same version installed again) keeps the state folder as it is.
echo '{ "pools": [] }' > /var/lib/kvserver/cfg/pools.json
echo "Address=192.0.2.1" >> /var/lib/kvserver/cfg/cfg.ini
cp /var/lib/kvserver/cfg/cfg.ini "$tmp/cfg.before"
# As an older kvserverctl run by root left it: the upgrade gives it back to the service.
chown root:root /var/lib/kvserver/cfg/cfg.ini
chmod 0600 /var/lib/kvserver/cfg/cfg.ini
dpkg -i "$server_deb" > "$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "reinstall failed"; }
cmp -s /var/lib/kvserver/cfg/cfg.ini "$tmp/cfg.before" || fail "the upgrade changed cfg.ini"
[ "$(stat -c '%U:%G %a' /var/lib/kvserver/cfg/cfg.ini)" = "kvserver:kvserver 640" ] ||
  fail "the upgrade left cfg.ini $(stat -c '%U:%G %a' /var/lib/kvserver/cfg/cfg.ini)"
[ -f /var/lib/kvserver/cfg/pools.json ] || fail "the upgrade lost pools.json"

step "removing"
dpkg --remove kvserverd ${window_deb:+kvserver} > "$tmp/dpkg.log" 2>&1 ||
  { cat "$tmp/dpkg.log"; fail "remove failed"; }
[ -f /var/lib/kvserver/cfg/pools.json ] || fail "remove deleted the state folder"
[ ! -e /usr/sbin/kvserverd ] || fail "remove left /usr/sbin/kvserverd"

step "purging"
dpkg --purge kvserverd ${window_deb:+kvserver} > "$tmp/dpkg.log" 2>&1 ||
  { cat "$tmp/dpkg.log"; fail "purge failed"; }
left=()
while read -r file; do [ -e "$file" ] || [ -L "$file" ] && left+=("$file"); done < "$owned"
for path in /var/lib/kvserver /usr/share/kvserverd /usr/share/doc/kvserverd /usr/share/kvserver \
            /usr/share/doc/kvserver /usr/libexec/kvserver \
            /etc/systemd/system/kvserverd.service \
            /etc/systemd/system/multi-user.target.wants/kvserverd.service \
            /var/lib/systemd/deb-systemd-helper-enabled/kvserverd.service.dsh-also \
            /var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants/kvserverd.service \
            /var/lib/systemd/deb-systemd-helper-masked/kvserverd.service; do
  [ -e "$path" ] || [ -L "$path" ] && left+=("$path")
done
[ ${#left[@]} -eq 0 ] || fail "purge left: ${left[*]}"
dpkg-query -W kvserverd >/dev/null 2>&1 && fail "dpkg still knows kvserverd"
getent passwd kvserver >/dev/null || fail "purge removed the system user kvserver"
exit 0

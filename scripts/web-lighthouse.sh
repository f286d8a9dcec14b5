#!/usr/bin/env bash
# Lighthouse scores of the logged-in web page at a laptop (1366x768) and a phone (390x844) size,
# against kvweb-demo (a fake service on loopback). A measurement for the README, not a test.
#   scripts/web-lighthouse.sh [OUTDIR]      (default: build/lighthouse)
# Needs node and chromium; Lighthouse itself comes through npx (LIGHTHOUSE overrides the command).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KV_BUILD_DIR:-build}
out=${1:-$build/lighthouse}
lighthouse=${LIGHTHOUSE:-npx --yes lighthouse@12.8.2}
export CHROME_PATH=${CHROME_PATH:-$(command -v chromium || command -v chromium-browser)}
mkdir -p "$out"

home=$(mktemp -d)
password=lighthouse-password
"$build/bin/kvweb-demo" --home "$home" --password "$password" >"$home/url" &
demo=$!
trap 'kill $demo 2>/dev/null; wait $demo 2>/dev/null; rm -rf "$home"' EXIT
for _ in $(seq 50); do [ -s "$home/url" ] && break; sleep 0.1; done
url=$(head -n1 "$home/url")
host=${url#http://}
host=${host%/}
cookie=$(curl -s -i -X POST -H "Origin: http://$host" --data "password=$password" "${url}login" |
  sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p' | tr -d '\r')
[ -n "$cookie" ] || { echo "web-lighthouse: could not log in to $url" >&2; exit 1; }

common=(--quiet --chrome-flags="--headless=new --no-sandbox --disable-dev-shm-usage"
  "--extra-headers={\"Cookie\":\"$cookie\"}" --output=json)
$lighthouse "$url" "${common[@]}" --preset=desktop --screenEmulation.width=1366 \
  --screenEmulation.height=768 --output-path="$out/desktop.json"
$lighthouse "$url" "${common[@]}" --form-factor=mobile --screenEmulation.mobile \
  --screenEmulation.width=390 --screenEmulation.height=844 --screenEmulation.deviceScaleFactor=3 \
  --output-path="$out/phone.json"

python3 - "$out" <<'EOF'
import json, os, sys
for name in ('desktop', 'phone'):
    report = json.load(open(os.path.join(sys.argv[1], name + '.json')))
    scores = {key: round(category['score'] * 100) for key, category in report['categories'].items()}
    print('%-8s %s' % (name, '  '.join('%s %d' % item for item in scores.items())))
EOF

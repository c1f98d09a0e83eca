#!/usr/bin/env bash
# scripts/run closes the client's home to other users whichever home it runs on: the default one,
# a new one named by TAVI_HOME, and one TAVI_HOME names that exists open to others. The home holds
# the sign-in tokens and what the servers keep. And the quote server asks for the port it had in the
# last run, which a client left running over a restart still reads its quotes from.
# The demo user it names is the one that signs in now: the number the API server settled its kept
# accounts on, not the demo world's, nor one worked out again beside the server (which named numbers
# the server refused after numbers were traded between users or a hand edit gave two users one).
#
# The script itself runs, copied into a tree of stand-ins: its setup and build steps and the servers
# it starts answer at once, but for the API server, which is the real one (API_PEER, the first
# argument), and the program it runs (TAVI_PROGRAM) reports the modes it finds.
#
#   scripts/run_home_test.sh [API_PEER]    (build/peers/api/api_peer by default)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
api_peer=${1:-$source_dir/build/peers/api/api_peer}
[ -x "$api_peer" ] || { echo "no API server at $api_peer: build api_peer first" >&2; exit 1; }
api_peer=$(realpath "$api_peer")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/scripts" "$tree/build/peers"/{quote,log,chat,api} "$tree/resources" "$tree/bin" "$tree/peers/demo/album"
cp "$source_dir/scripts/run" "$tree/scripts/run"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup"
printf '#!/bin/sh\nexit 0\n' >"$tree/bin/cmake"
: >"$tree/build/build.ninja"
: >"$tree/ca.pem"
: >"$tree/peers/demo/album/picture.png"  # the pictures a new home's album starts with
cp "$source_dir/peers/demo/world.json" "$tree/peers/demo/world.json"
cat >"$tree/resources/Info.plist" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict/></plist>
EOF

# server NAME LINES...: a stand-in that prints its lines as the server prints its address, then
# waits to be stopped.
server() {
  local path=$1; shift
  {
    echo '#!/bin/sh'
    for line in "$@"; do printf "echo '%s'\n" "$line"; done
    echo 'exec tail -f /dev/null'
  } >"$tree/build/peers/$path"
}
# The quote server's stand-in writes down the port it is asked for and takes it.
cat >"$tree/build/peers/quote/quote_peer" <<EOF
#!/bin/sh
echo "\$1" >"$tree/quote-asked"
echo "port \$1"
exec tail -f /dev/null
EOF
server log/log_peer "port 40001" "$tree/ca.pem"
server chat/chat_peer "port 40002" "upload 127.0.0.1:40003" "groups http://127.0.0.1:40004 key"
# The real API server, but for the group service, which the chat server's stand-in does not run.
cat >"$tree/build/peers/api/api_peer" <<EOF
#!/usr/bin/env bash
args=()
while [ \$# -gt 0 ]; do
  case "\$1" in
    --groups) shift 2 ;;
    *) args+=("\$1"); shift ;;
  esac
done
exec "$api_peer" "\${args[@]}"
EOF
server chat/navi_peer "port 40006"
cat >"$tree/client" <<'EOF'
#!/bin/sh
stat -c '%a' "$TAVI_HOME" "$TAVI_HOME/local-servers" >"$MODES"
EOF
chmod +x "$tree/scripts/run" "$tree/scripts/setup" "$tree/bin/cmake" "$tree/client" "$tree/build/peers"/*/*

failed=0
# expect CASE HOME: runs the script (HOME empty: TAVI_HOME unset) and checks both folders are 700.
expect() {
  local name=$1 home=$2 modes="$tree/modes"
  rm -f "$modes"
  if [ -n "$home" ]; then
    (cd "$tree" && PATH="$tree/bin:$PATH" TAVI_PROGRAM="$tree/client" MODES="$modes" TAVI_HOME="$home" \
      scripts/run >"$tree/out" 2>&1) || true
  else
    (unset TAVI_HOME && cd "$tree" && PATH="$tree/bin:$PATH" TAVI_PROGRAM="$tree/client" MODES="$modes" \
      scripts/run >"$tree/out" 2>&1) || true
  fi
  local found
  found=$(tr '\n' ' ' <"$modes" 2>/dev/null || echo "no modes: $(cat "$tree/out")")
  if [ "$found" != "700 700 " ]; then
    echo "FAIL $name: home and local-servers modes are '$found', not '700 700'" >&2
    failed=1
  else
    echo "ok $name"
  fi
}

mkdir -p "$tree/build/run/home"
chmod 755 "$tree/build/run/home"
expect "the default home an earlier run left open" ""
expect "a new home named by TAVI_HOME" "$tree/given/home"
mkdir -p "$tree/open"
chmod 755 "$tree/open"
expect "an existing home named by TAVI_HOME, open to others" "$tree/open"
# expect_quote_port CASE PORT: the last run asked the quote server for PORT and kept it for the next.
expect_quote_port() {
  local asked kept
  asked=$(cat "$tree/quote-asked" 2>/dev/null || echo none)
  kept=$(sed -n 's/^quote //p' "$tree/build/run/ports" 2>/dev/null || echo none)
  if [ "$asked" != "$2" ] || [ "$kept" != "$2" ]; then
    echo "FAIL $1: the quote server was asked for '$asked' and '$kept' kept, not '$2'" >&2
    failed=1
  else
    echo "ok $1"
  fi
}

rm -f "$tree/build/run/ports"
expect "a first run" ""
expect_quote_port "the quote server of a first run" 9999
printf 'quote 41234\napi 40005\n' >"$tree/build/run/ports"
expect "a run after one whose quote server did not have 9999" ""
expect_quote_port "the quote server of the run before" 41234

# expect_demo_user CASE KEPT LINE: with KEPT as the API server's kept accounts ("" for none), the run
# names the demo user as LINE.
expect_demo_user() {
  local name=$1 kept=$2 line=$3 home="$tree/demo-home" said
  rm -rf "$home"
  mkdir -p "$home/local-servers"
  [ -n "$kept" ] && printf '%s' "$kept" >"$home/local-servers/api-accounts.json"
  (cd "$tree" && PATH="$tree/bin:$PATH" TAVI_PROGRAM="$tree/client" MODES="$tree/modes" TAVI_HOME="$home" \
    scripts/run >"$tree/out" 2>&1) || true
  said=$(grep '^run: demo user: ' "$tree/out" || echo "no demo user line: $(cat "$tree/out")")
  if [ "$said" != "run: demo user: $line" ]; then
    echo "FAIL $name: '$said', not 'run: demo user: $line'" >&2
    failed=1
  else
    echo "ok $name"
  fi
}
world="mobile 13800138000, password 123456"
expect_demo_user "a home the servers kept nothing in" "" "$world"
expect_demo_user "a number changed in an earlier run" \
  '{"users": [{"user_id": 10086, "mobile": "13912345678"}]}' "mobile 13912345678, password 123456"
expect_demo_user "another user's change" '{"users": [{"user_id": 10087, "mobile": "13912345678"}]}' "$world"
chosen='{"salt": "00000000000000000000000000000000", "iterations": 1,
  "pbkdf2_sha256": "0000000000000000000000000000000000000000000000000000000000000000"}'
expect_demo_user "a password chosen in an earlier run" \
  '{"users": [{"user_id": 10086, "mobile": "13800138000", "password": '"$chosen"'}]}' \
  "mobile 13800138000, password the one chosen in an earlier run"
expect_demo_user "a kept number the server does not take back (another user's)" \
  '{"users": [{"user_id": 10086, "mobile": "13800138001"}]}' "$world"
expect_demo_user "the number another user left, taken after they moved on" \
  '{"users": [{"user_id": 10087, "mobile": "13900139001"}, {"user_id": 10086, "mobile": "13800138001"}]}' \
  "mobile 13800138001, password 123456"
expect_demo_user "the number another user left, listed before their move" \
  '{"users": [{"user_id": 10086, "mobile": "13800138001"}, {"user_id": 10087, "mobile": "13900139001"}]}' \
  "mobile 13800138001, password 123456"
expect_demo_user "one number two users were given by a hand edit" \
  '{"users": [{"user_id": 10086, "mobile": "13912345678"}, {"user_id": 10087, "mobile": "13912345678"}]}' "$world"
expect_demo_user "a kept number the server does not take back (too short)" \
  '{"users": [{"user_id": 10086, "mobile": "1391234"}]}' "$world"
expect_demo_user "a damaged file" '{"users": [{"user_id": 10086, "mob' "$world"
exit "$failed"

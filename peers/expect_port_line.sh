#!/usr/bin/env bash
# Starts a local server and checks that its first line is "port <n>", the form scripts/run reads,
# then stops it and checks that it ends within 10 s. Usage: expect_port_line.sh SERVER [ARGS...]
set -uo pipefail
coproc SERVER { exec "$@" 2>/dev/null; }
server=$SERVER_PID
line=""
read -r -t 20 line <&"${SERVER[0]}"
kill "$server" 2>/dev/null
for _ in $(seq 100); do
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$server" 2>/dev/null; then
  kill -9 "$server" 2>/dev/null
  echo "the server did not stop on SIGTERM" >&2
  exit 1
fi
wait "$server" 2>/dev/null
if [[ "$line" =~ ^port\ [0-9]+$ ]]; then exit 0; fi
echo "first line was: '$line'" >&2
exit 1

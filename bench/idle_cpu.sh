#!/bin/bash
# Idle CPU of a connected link: a small driver built against the program's
# library connects to Debian's telnetd (a host program that prints one line
# and then sleeps), and the CPU time it uses while nothing arrives is read
# from /proc over a measuring window. Two waits are measured: the main
# loop's idle wait (ByteAvailable, then the console's event wait on the
# link's descriptor) and ReadByte waiting for a byte.
#   bench/idle_cpu.sh [SECONDS]      (default 10; ECOTERM_BUILD: the build
#                                     folder holding the layer libraries)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-10}
build=${ECOTERM_BUILD:-$root/build}
telnetd=/usr/sbin/telnetd

# The layer libraries, from the top down as the linker wants them.
libs=()
for layer in core ui reading speech synth term link console console_model base; do
  lib="$build/src/libecoterm_$layer.a"
  [ -f "$lib" ] || { echo "idle_cpu: $lib not found; build first (or set ECOTERM_BUILD)" >&2; exit 1; }
  libs+=("$lib")
done
[ -x "$telnetd" ] || { echo "idle_cpu: $telnetd not found; install inetutils-telnetd" >&2; exit 1; }

work=$(mktemp -d /tmp/ecoterm-idle-XXXXXX)
driver_pid=""
cleanup() {
    if [ -n "$driver_pid" ] && kill -0 "$driver_pid" 2>/dev/null; then
        # The driver leads its own process group: telnetd and the host
        # program go with it.
        kill -- "-$driver_pid" 2>/dev/null || true
        wait "$driver_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/host-program" <<'EOF'
#!/bin/sh
echo "host ready"
exec sleep 3600
EOF
chmod 755 "$work/host-program"

cat >"$work/idle_driver.cpp" <<'EOF'
// Connects to telnetd through the link, waits for the host program's first
// line, says "idle" and then waits as the program does when nothing comes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "link/host_link.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string mode = argv[1], telnetd = argv[2], program = argv[3];
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0) return 1;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  if (!hostlink::OpenTcpLink("127.0.0.1", ntohs(address.sin_port))) return 1;
  int peer = accept(listener, nullptr, nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, peer, 0);
  posix_spawn_file_actions_adddup2(&actions, peer, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t server;
  char* args[] = {telnetd.data(), const_cast<char*>("-E"), program.data(), nullptr};
  if (posix_spawn(&server, telnetd.c_str(), &actions, nullptr, args, environ) != 0) return 1;
  close(peer);
  close(listener);

  std::string seen;
  uint8_t b;
  while (seen.find("host ready") == std::string::npos) {
    if (!hostlink::ReadByte(b)) return 1;
    seen += char(b);
  }
  while (hostlink::ByteAvailable()) hostlink::ReadByte(b);
  std::printf("idle\n");
  std::fflush(stdout);

  long wakeups = 0;
  if (mode == "wait") {
    while (!hostlink::LinkLost()) {
      while (hostlink::ByteAvailable()) hostlink::ReadByte(b);
      console::WaitForEvents(-1, hostlink::LinkDescriptor());
      ++wakeups;
    }
  } else {
    while (hostlink::ReadByte(b)) ++wakeups;
  }
  return 0;
}
EOF

flags=$(pkg-config --cflags --libs sdl2 SDL2_ttf fontconfig ncursesw)
# shellcheck disable=SC2086
c++ -std=c++20 -O2 -I"$root/src" "$work/idle_driver.cpp" "${libs[@]}" $flags -o "$work/idle_driver"

ticks_of() {
    # utime + stime of the process and its reaped children, in clock ticks
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

hz=$(getconf CLK_TCK)
echo "Idle CPU of a connected link, ${seconds} s each (clock tick $((1000 / hz)) ms)"
for mode in wait read; do
    export ECOTERM_CONSOLE=headless ECOTERM_AUDIO=null QUIRVA_HOME="$work/home"
    unset ECOTERM_KEYS ECOTERM_SCREEN ECOTERM_SPEECH_LOG
    mkdir -p "$QUIRVA_HOME"
    rm -f "$work/out"
    setsid "$work/idle_driver" "$mode" "$telnetd" "$work/host-program" >"$work/out" 2>&1 &
    driver_pid=$!
    for _ in $(seq 1 200); do
        grep -q '^idle$' "$work/out" 2>/dev/null && break
        kill -0 "$driver_pid" 2>/dev/null || break
        sleep 0.05
    done
    if ! grep -q '^idle$' "$work/out" 2>/dev/null; then
        echo "idle_cpu: the driver did not get a session:" >&2
        cat "$work/out" >&2
        exit 1
    fi
    before=$(ticks_of "$driver_pid")
    sleep "$seconds"
    after=$(ticks_of "$driver_pid")
    used=$((after - before))
    case $mode in
        wait) label="main loop idle wait (ByteAvailable + WaitForEvents on the link)" ;;
        read) label="ReadByte waiting for a byte" ;;
    esac
    awk -v t="$used" -v hz="$hz" -v s="$seconds" -v l="$label" \
        'BEGIN { printf "  %-62s %6.3f s CPU  (%.3f%%)\n", l, t / hz, 100 * t / hz / s }'
    kill -- "-$driver_pid" 2>/dev/null || true
    wait "$driver_pid" 2>/dev/null || true
    driver_pid=""
done

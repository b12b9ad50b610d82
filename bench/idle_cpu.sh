#!/bin/bash
# Idle CPU of a connected link: a small driver built against the program's
# library connects to Debian's telnetd (a host program that prints one line
# and then sleeps), and the CPU time it uses while nothing arrives is read
# from /proc over a measuring window. Two waits are measured: the main
# loop's idle wait (ByteAvailable, then the console's event wait on the
# link's descriptor) and ReadByte waiting for a byte. The same two are then
# measured over SSH, against an sshd of the script's own on 127.0.0.1 with
# its own host key and a key made for the driver (as root, when
# /usr/sbin/sshd is there; skipped otherwise).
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
sshd_pid=""
cleanup() {
    if [ -n "$sshd_pid" ] && kill -0 "$sshd_pid" 2>/dev/null; then
        kill -- "-$sshd_pid" 2>/dev/null || kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
    fi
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
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "link/host_link.h"

extern char** environ;

// Over SSH: the port of the sshd on 127.0.0.1; HOME holds the key and
// known_hosts.
bool OpenSsh(const char* port) {
  return hostlink::OpenSshLink("root", "127.0.0.1", uint16_t(std::atoi(port)), 80, 24);
}

// Over Telnet: accepts the link's connection and starts telnetd on it.
bool OpenTelnet(std::string telnetd, std::string program) {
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
  return true;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  const bool ssh = mode.rfind("ssh-", 0) == 0;
  if (ssh ? !OpenSsh(argv[2]) : (argc != 4 || !OpenTelnet(argv[2], argv[3]))) return 1;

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
  if (mode == "wait" || mode == "ssh-wait") {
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

flags=$(pkg-config --cflags --libs sdl2 SDL2_ttf fontconfig ncursesw libssh)
# shellcheck disable=SC2086
c++ -std=c++20 -O2 -I"$root/src" "$work/idle_driver.cpp" "${libs[@]}" $flags -o "$work/idle_driver"

ticks_of() {
    # utime + stime of the process and its reaped children, in clock ticks
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

hz=$(getconf CLK_TCK)

# Runs the driver in one mode and prints the CPU it used while idle.
measure() {
    local mode=$1 label=$2
    shift 2
    export ECOTERM_CONSOLE=headless ECOTERM_AUDIO=null QUIRVA_HOME="$work/home"
    unset ECOTERM_KEYS ECOTERM_SCREEN ECOTERM_SPEECH_LOG
    mkdir -p "$QUIRVA_HOME"
    rm -f "$work/out"
    setsid "$work/idle_driver" "$mode" "$@" >"$work/out" 2>&1 &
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
    awk -v t="$used" -v hz="$hz" -v s="$seconds" -v l="$label" \
        'BEGIN { printf "  %-62s %6.3f s CPU  (%.3f%%)\n", l, t / hz, 100 * t / hz / s }'
    kill -- "-$driver_pid" 2>/dev/null || true
    wait "$driver_pid" 2>/dev/null || true
    driver_pid=""
}

echo "Idle CPU of a connected link, ${seconds} s each (clock tick $((1000 / hz)) ms)"
measure wait "main loop idle wait (ByteAvailable + WaitForEvents on the link)" \
    "$telnetd" "$work/host-program"
measure read "ReadByte waiting for a byte" "$telnetd" "$work/host-program"

# SSH: an sshd of our own, and a key for the driver in a HOME of its own.
sshd=/usr/sbin/sshd
if [ ! -x "$sshd" ] || [ "$(id -u)" != 0 ]; then
    echo "  SSH skipped: needs root and $sshd (openssh-server)"
    exit 0
fi
mkdir -p /run/sshd "$work/sshhome/.ssh"
chmod 700 "$work/sshhome/.ssh"
ssh-keygen -q -t ed25519 -N "" -f "$work/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$work/sshhome/.ssh/id_ed25519"
cp "$work/sshhome/.ssh/id_ed25519.pub" "$work/authorized_keys"
port=""
for _ in $(seq 1 20); do
    candidate=$((20000 + RANDOM % 30000))
    cat >"$work/sshd_config" <<EOF
Port $candidate
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile none
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PrintMotd no
ForceCommand $work/host-program
EOF
    setsid "$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
    sshd_pid=$!
    for _ in $(seq 1 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null && { port=$candidate; break; }
        kill -0 "$sshd_pid" 2>/dev/null || break
        sleep 0.05
    done
    [ -n "$port" ] && break
    wait "$sshd_pid" 2>/dev/null || true
    sshd_pid=""
done
[ -n "$port" ] || { echo "idle_cpu: sshd did not start:" >&2; cat "$work/sshd.log" >&2; exit 1; }
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_key.pub")" >"$work/sshhome/.ssh/known_hosts"
export HOME="$work/sshhome"
unset SSH_AUTH_SOCK
measure ssh-wait "SSH: main loop idle wait" "$port"
measure ssh-read "SSH: ReadByte waiting for a byte" "$port"

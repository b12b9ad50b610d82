// The Braille display's delay behind the host, measured on the real program:
// this benchmark is the host (a bare TCP peer on 127.0.0.1, writing a
// character at a time at the cursor) and the display (a brltty of its own
// with the virtual driver, tests/support/brltty_host.h); ecoterm runs
// headless between them. Each round: the time from the host's write to the
// display's cells showing the new character. The peer, in the same run: a
// BrlAPI client of the benchmark's own writing the same cells to the same
// brltty, which is the floor brltty itself adds. Goal: 20 ms.
//
//   braille_latency [ROUNDS]   (default 40)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "link/brlapi_display.h"
#include "link/louis_table.h"
#include "support/brltty_host.h"
#include "support/ecoterm_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::BrlttyHost;

constexpr int kWidth = 40;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-44s no samples\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %6.2f ms  p90 %6.2f ms  max %6.2f ms  (%zu rounds)\n", what, ms[ms.size() / 2],
              ms[ms.size() * 9 / 10], ms.back(), ms.size());
}

// The cells with character ch (dots) at cell i, the cursor after it.
bool Shows(const BrlttyHost::Cells& cells, int i, uint8_t dots) {
  return int(cells.size()) > i + 1 && (cells[i] & 0x3F) == (dots & 0x3F) && (cells[i + 1] & 0xC0) == 0xC0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  std::array<uint8_t, 256> table{};
  std::string error;
  if (!louistable::LoadDots("pt-pt-comp8.ctb", table, &error)) {
    std::fprintf(stderr, "%s (install liblouis-data)\n", error.c_str());
    return 1;
  }
  testsupport::TempDir brl, dir, home;
  BrlttyHost display(brl, kWidth);
  if (!display.error().empty()) {
    std::fprintf(stderr, "brltty: %s\n", display.error().c_str());
    return 1;
  }

  // The host: a bare TCP listener the program connects to.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  bind(listener, reinterpret_cast<sockaddr*>(&a), length);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  testsupport::WriteFamilySettings(home / "QUIRVA.INI",
                                   "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                       std::to_string(ntohs(a.sin_port)) +
                                       "\nMODOFALA=M\n[BRAILLE]\nLIGADO=SIM\nTEMPOMENSAGEM=0\n" + display.Settings());
  auto run = std::async(std::launch::async, [&] {
    return testsupport::RunEcotermHeadless(dir, home.path(), {}, "{waitfor FIM}{Alt+F4}s", 120000);
  });
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, 20000) != 1) {
    std::fprintf(stderr, "ecoterm never connected\n");
    return 1;
  }
  const int host = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  int on = 1;
  setsockopt(host, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto send = [&](const std::string& bytes) { (void)!write(host, bytes.data(), bytes.size()); };

  std::vector<double> ecoterm;
  const std::string letters = "abcdefghijklmnopqrstuvwxyzçãéú";
  for (int r = 0; r < rounds; ++r) {
    const int cell = r % (kWidth - 2);
    if (cell == 0) {
      send("\r\n");
      display.WaitFor([](const BrlttyHost::Cells& c) { return !c.empty() && (c[0] & 0xC0) == 0xC0; }, 5000);
    }
    const uint8_t ch = uint8_t("abcdefghijklmnopqrstuvwxyz"[r % 26]);
    const auto start = Clock::now();
    send(std::string(1, char(ch)));
    if (display.WaitFor([&](const BrlttyHost::Cells& c) { return Shows(c, cell, table[ch]); }, 5000))
      ecoterm.push_back(Ms(Clock::now() - start));
  }
  send("\r\nFIM\r\n");
  run.get();
  close(host);

  // The peer: the same brltty, cells written by a client of our own.
  std::vector<double> peer;
  if (brailledisplay::Open(display.Host(), display.Auth(), &error)) {
    for (int r = 0; r < rounds; ++r) {
      std::vector<uint8_t> cells(kWidth, 0);
      cells[r % kWidth] = uint8_t(1 + r % 63);
      const auto start = Clock::now();
      brailledisplay::WriteCells(cells);
      if (display.WaitFor([&](const BrlttyHost::Cells& c) { return c == cells; }, 5000))
        peer.push_back(Ms(Clock::now() - start));
    }
    brailledisplay::Close();
  } else {
    std::fprintf(stderr, "peer: %s\n", error.c_str());
  }
  Report("host write -> ecoterm's cells on the display", ecoterm);
  Report("peer: BrlAPI write -> cells (brltty alone)", peer);
  return 0;
}

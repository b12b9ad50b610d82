// Throughput of the VT100/ANSI emulator into the console model, with the
// speaking rules on in normal mode, against libvterm on the same bytes; and
// the UTF-8 host path (decoder and emulator) on the same stream encoded in
// UTF-8.
//   vt100_bench [MEGABYTES] [FILE...]
// The stream is the recorded sessions (tests/fixtures/*.bin, else the fuzz
// seeds, else the FILEs given) repeated and interleaved with plain text
// with some Portuguese accents, MEGABYTES long (default 24).
#include <stdlib.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/host_charset.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "core/emulator_host.h"
#include "base/session.h"
#include "link/host_link.h"
#include "reading/screen_reading.h"
#include "reading/speaking_rules.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Recorded streams: the fixtures, else the fuzz seeds without their
// leading settings byte.
std::vector<std::string> Recordings(const std::vector<std::string>& files) {
  std::vector<std::string> streams;
  for (const std::string& file : files) streams.push_back(ReadAll(file));
  if (!streams.empty()) return streams;
  auto collect = [&](const fs::path& folder, size_t skip) {
    std::error_code ec;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.path().extension() == ".bin") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
      std::string bytes = ReadAll(path);
      if (bytes.size() > skip) streams.push_back(bytes.substr(skip));
    }
  };
  collect(fs::path(SOURCE_DIR) / "tests/fixtures", 0);
  if (streams.empty()) collect(fs::path(SOURCE_DIR) / "fuzz/corpus/vt100", 1);
  return streams;
}

// Lines of Portuguese-looking words, CR LF, as a shell session prints them.
std::string PlainText(size_t size) {
  static const char* const kWords[] = {
      "arquivo", "de", "configuracao", "terminal", "servidor", "ligacao", "a",
      "tela", "linha", "texto", "com", "para", "usuario", "12345", "em", "o",
      "programa", "rede", "-rw-r--r--", "root", "2024", "relatorio.txt",
      "configura\xE7\xE3o", "liga\xE7\xE3o", "usu\xE1rio", "relat\xF3rio", "n\xE3o", "\xE9"};
  std::string text;
  text.reserve(size + 100);
  uint32_t seed = 12345;
  while (text.size() < size) {
    size_t lineEnd = text.size() + 20 + seed % 58;
    while (text.size() < lineEnd) {
      seed = seed * 1103515245u + 12345u;
      text += kWords[(seed >> 16) % std::size(kWords)];
      text += ' ';
    }
    text += "\r\n";
  }
  return text;
}

std::string BuildStream(size_t megabytes, const std::vector<std::string>& recordings) {
  const size_t target = megabytes * 1000 * 1000;
  std::string stream;
  stream.reserve(target + (1 << 20));
  size_t recordingsSize = 0;
  for (const std::string& r : recordings) recordingsSize += r.size();
  // About as much plain text as recorded screens.
  const std::string plain = PlainText(std::max<size_t>(recordingsSize, 4096));
  size_t recorded = 0;
  while (stream.size() < target) {
    for (const std::string& r : recordings) {
      stream += r;
      recorded += r.size();
    }
    stream += plain;
  }
  std::printf("stream: %.1f MB, %.0f%% recorded sessions (%zu of them), the rest plain text\n",
              stream.size() / 1e6, recordings.empty() ? 0.0 : 100.0 * recorded / stream.size(),
              recordings.size());
  return stream;
}

void StartConsole() {
  console::ResetForTests();
  config::Profile() = config::HostProfile();
  config::Profile().speechMode = config::SpeechMode::Normal;
  base::CurrentSession() = base::Session();
  core::DiscardActiveEmulator();
  reading::ResetScreenReading();
  reading::ResetSpeakingRules();
  console::SetScreenRows(config::Profile().lines + 1);
  console::EnsureCreated();
  console::SetRegion(1, 1, 80, config::Profile().lines);
  console::CurrentAttr() = 7;
  core::ActiveEmulator().Reset();
}

double Ours(const std::string& stream) {
  StartConsole();
  term::Emulator& emulator = core::ActiveEmulator();
  auto start = Clock::now();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  for (size_t i = 0; i < stream.size(); ++i) emulator.Feed(bytes[i]);
  emulator.FlushOutput();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The Windows-1252 stream as a UTF-8 host sends the same text.
std::string EncodeUtf8(const std::string& stream) {
  std::string utf8;
  utf8.reserve(stream.size() + stream.size() / 16);
  for (char c : stream) {
    if (uint8_t(c) < 0x80)
      utf8 += c;
    else
      utf8 += hostcharset::ByteToUtf8(uint8_t(c));
  }
  return utf8;
}

// The UTF-8 host's path: each byte through the decoder, its cells into the
// emulator.
double OursUtf8(const std::string& utf8) {
  StartConsole();
  term::Emulator& emulator = core::ActiveEmulator();
  hostcharset::Utf8Decoder decoder(false);
  uint8_t cells[hostcharset::Utf8Decoder::kMaxCells];
  auto start = Clock::now();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const int n = decoder.Feed(bytes[i], cells);
    for (int k = 0; k < n; ++k) emulator.Feed(cells[k]);
  }
  emulator.FlushOutput();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void DropOutput(const char*, size_t, void*) {}

double Libvterm(const std::string& stream) {
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 0);
  vterm_output_set_callback(vt, DropOutput, nullptr);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  auto start = Clock::now();
  // In blocks, as the link receives them.
  constexpr size_t kBlock = 1024;
  for (size_t at = 0; at < stream.size(); at += kBlock)
    vterm_input_write(vt, stream.data() + at, std::min(kBlock, stream.size() - at));
  vterm_screen_flush_damage(screen);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  vterm_free(vt);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = 24;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (i == 1 && std::atoi(argv[i]) > 0)
      megabytes = std::atoi(argv[i]);
    else
      files.push_back(argv[i]);
  }

  char home[] = "/tmp/ecoterm-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("QUIRVA_HOME", home, 1);
  setenv("ECOTERM_CONSOLE", "headless", 1);
  setenv("ECOTERM_AUDIO", "null", 1);
  unsetenv("ECOTERM_SPEECH_LOG");
  unsetenv("ECOTERM_KEYS");
  unsetenv("ECOTERM_SCREEN");
  hostlink::SetSendSink([](std::string_view) {});

  const std::string stream = BuildStream(megabytes, Recordings(files));
  const std::string utf8 = EncodeUtf8(stream);
  // Best of three runs each, alternating.
  double ours = 1e9, theirs = 1e9, oursUtf8 = 1e9;
  for (int run = 0; run < 3; ++run) {
    ours = std::min(ours, Ours(stream));
    oursUtf8 = std::min(oursUtf8, OursUtf8(utf8));
    theirs = std::min(theirs, Libvterm(stream));
  }
  const double mb = stream.size() / 1e6;
  std::printf("ecoterm VT100:      %8.1f MB/s (%.3f s)\n", mb / ours, ours);
  std::printf("ecoterm UTF-8 host: %8.1f MB/s (%.3f s) on the same text in UTF-8 (%.1f MB)\n",
              mb / oursUtf8, oursUtf8, utf8.size() / 1e6);
  std::printf("libvterm:           %8.1f MB/s (%.3f s)\n", mb / theirs, theirs);
  std::printf("ratio ecoterm/libvterm: %.2f\n", theirs / ours);
  std::printf("UTF-8 path time / CP1252 path time: %.3f\n", oursUtf8 / ours);
  std::filesystem::remove_all(home);
  return 0;
}

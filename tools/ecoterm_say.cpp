// ecoterm-say: speaks text with the program's own speech engines and settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "speech/audio_sdl.h"
#include "speech/wave_player.h"
#include "synth/mbrola.h"
#include "speech/audio_sdl.h"
#include "synth/ondra_tts.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "Use: ecoterm-say [--engine ondra] [--pho] [--wav FILE] [--speed N] "
               "[--pitch N] [TEXT...]\n");
  return 2;
}

bool ToInt(const char* text, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < -1000 || v > 1000) return false;
  value = static_cast<int>(v);
  return true;
}

bool WriteWav(const std::string& file, const std::vector<uint8_t>& data) {
  uint8_t header[44];
  speech::WriteWaveHeader(header, 16000, 16, 1, static_cast<uint32_t>(data.size()));
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string engine = "ondra", wavFile, text;
  bool pho = false, haveText = false;
  int speed = 0, pitch = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--engine" && hasValue) engine = argv[++i];
    else if (a == "--pho") pho = true;
    else if (a == "--wav" && hasValue) wavFile = argv[++i];
    else if (a == "--speed" && hasValue) {
      if (!ToInt(argv[++i], speed)) return Usage();
    } else if (a == "--pitch" && hasValue) {
      if (!ToInt(argv[++i], pitch)) return Usage();
    } else if (a == "--") {
      for (++i; i < argc; ++i) text += (haveText ? " " : "") + std::string(argv[i]), haveText = true;
    } else if (a.size() > 1 && a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      text += (haveText ? " " : "") + a;
      haveText = true;
    }
  }
  if (engine != "ondra") {
    std::fprintf(stderr, "ecoterm-say: unknown engine %s (only ondra)\n", engine.c_str());
    return 2;
  }
  if (!haveText) {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  // Lines of input are one text: the normaliser drops line ends, which would
  // join the words around them.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  text = codepage::Utf8ToCp1252(text);

  // Sound and waits must not open a window for a command-line tool.
  setenv("ECOTERM_CONSOLE", "headless", 0);

  if (!synth::OndraTts::Start("", speed, pitch)) {
    synth::OndraSettings s = synth::ReadOndraSettings();
    std::fprintf(stderr, "ecoterm-say: the Ondra engine did not start (mbrola: %s, voice %s, data %s)\n",
                 synth::FindMbrolaProgram().empty() ? "missing" : "found",
                 s.DatabasePath().c_str(), s.dir.c_str());
    return 1;
  }
  int status = 0;
  if (pho) {
    for (const std::string& line : synth::OndraTts::PhoLines(text))
      std::printf("%s\n", codepage::ToUtf8(line).c_str());
  } else if (!wavFile.empty()) {
    std::vector<uint8_t> data;
    synth::OndraTts::SpeakTo(text, [&](const uint8_t* image, std::size_t size) {
      data.insert(data.end(), image + 44, image + size);
    });
    if (!WriteWav(wavFile, data)) {
      std::fprintf(stderr, "ecoterm-say: cannot write %s\n", wavFile.c_str());
      status = 1;
    }
  } else {
    synth::OndraTts::Speak(text);
    speech::WaitWaveDone();
  }
  synth::close_MBR();
  return status;
}

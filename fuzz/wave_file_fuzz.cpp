// WAVE files read from disk chunk by chunk (seeking past what is not
// sound) must play what the same bytes play as an image in memory: the same
// result and, up to one block of sound, block for block the same sound on
// the device. Longer sounds (a data chunk that claims more than the input
// holds can be filled up to 140 KB by repeating its bytes) must reach the
// device whole and in order, in blocks of whole frames, the file's last
// block never shorter than a block's minimum. The device is the .wav folder
// one, so that what was played can be looked at.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "speech/wave_player.h"

namespace {

constexpr int kBadFormat = 32;  // what the player answers to a format it cannot play

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Chunk names compare without regard to ASCII case; id is lower case.
bool Id(const uint8_t* p, const char* id) {
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = p[i] >= 'A' && p[i] <= 'Z' ? uint8_t(p[i] + 32) : p[i];
    if (c != uint8_t(id[i])) return false;
  }
  return true;
}

// Where the RIFF walk finds the first data chunk, and how many of its
// bytes are really there.
struct DataChunk {
  bool found = false;
  uint64_t start = 0;  // of the sound
  uint64_t claimed = 0;
  uint64_t available = 0;
  unsigned channels = 0, rate = 0, bits = 0;
};

DataChunk FindData(const uint8_t* d, uint64_t size) {
  DataChunk c;
  if (size < 20 || !Id(d, "riff") || !Id(d + 8, "wave") || !Id(d + 12, "fmt ")) return c;
  const uint64_t fmtSize = Get32(d + 16);
  if (fmtSize < 16 || 20 + fmtSize > size) return c;
  c.channels = unsigned(d[22] | d[23] << 8);
  c.rate = Get32(d + 24);
  c.bits = unsigned(d[34] | d[35] << 8);
  // Chunks are word-aligned: an odd size is followed by a pad byte.
  uint64_t pos = 20 + fmtSize + (fmtSize & 1);
  while (pos + 8 <= size) {
    const uint64_t chunk = Get32(d + pos + 4);
    if (Id(d + pos, "data")) {
      c.found = true;
      c.start = pos + 8;
      c.claimed = chunk;
      c.available = std::min<uint64_t>(chunk, size - pos - 8);
      return c;
    }
    pos += 8 + chunk + (chunk & 1);
  }
  return c;
}

std::string folder;

// The blocks the device wrote (each a whole .wav file), in order; the
// folder is emptied.
std::vector<std::string> TakeBlocks(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
  }
  // Numbered names: a longer number comes later.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::vector<std::string> blocks;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    blocks.push_back(fuzzsupport::FileContent(path));
    unlink(path.c_str());
  }
  return blocks;
}

struct Played {
  int result;
  std::vector<std::string> blocks;
};

Played PlayFrom(const std::string& device, bool fast, bool shorten, bool fromFile,
                const uint8_t* data, size_t size) {
  setenv("ECOTERM_AUDIO", ("wav:" + device).c_str(), 1);
  speech::ResetWaveForTests();
  speech::SetFastWave(fast);
  speech::SetShortenWave(shorten);
  Played p;
  if (fromFile) {
    p.result = speech::PlayWaveFile(folder + "/sound.wav");
  } else {
    p.result = speech::PlayWaveImage(data, size);
    speech::WaitWaveDone();
  }
  if (speech::BlocksInFlight() != 0) std::abort();
  speech::FinishWave();
  p.blocks = TakeBlocks(device);
  return p;
}

constexpr size_t kMinBlock = 256;
constexpr size_t kLongest = 140000;

// The sound of each block: the .wav file without its 44-byte header.
bool Sound(const std::string& block, std::string* sound) {
  if (block.size() < 44 || block.compare(0, 4, "RIFF") != 0) return false;
  *sound = block.substr(44);
  return true;
}

// The blocks carry the sound in order, each a whole number of frames and
// the short last one filled up with silence; an 8-bit mono block ends on
// the zero line. lastWhole: the last block holds at least kMinBlock bytes
// of sound when the sound has that many.
void CheckBlocks(const std::vector<std::string>& blocks, const std::string& sound,
                 const DataChunk& c, bool lastWhole) {
  const size_t frame = c.channels * c.bits / 8;
  const size_t total = sound.size() - sound.size() % frame;
  const uint8_t silence = c.bits == 8 ? 128 : 0;
  const bool eightBitMono = c.bits == 8 && c.channels == 1;
  size_t pos = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::string got;
    if (!Sound(blocks[i], &got) || got.size() < kMinBlock || got.size() > speech::kWaveBlockBytes)
      std::abort();
    const bool last = i + 1 == blocks.size();
    const size_t count = last ? total - pos : got.size();
    if (count > got.size() || count == 0 || (!last && count % frame != 0)) std::abort();
    for (size_t k = 0; k < got.size(); ++k) {
      const uint8_t want = k >= count ? silence
                           : eightBitMono && k == count - 1 && count != speech::kWaveBlockBytes
                               ? 128
                               : uint8_t(sound[pos + k]);
      if (uint8_t(got[k]) != want) std::abort();
    }
    if (last && lastWhole && total >= kMinBlock && count < kMinBlock) std::abort();
    pos += count;
  }
  if (pos != total) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  folder = fuzzsupport::ScratchFolder("wave-file");
  // Done messages are only taken when a console is there to pump them.
  console::SetScreenRows(25);
  console::EnsureCreated();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  // The switches from a byte the header does not use much.
  const uint8_t b = size > 33 ? input[33] : 0;
  const bool fast = (b & 0x40) != 0, shorten = (b & 0x80) != 0;
  std::string bytes(reinterpret_cast<const char*>(input), size);
  DataChunk chunk = FindData(input, size);
  if ((b & 0x20) && chunk.found && chunk.claimed > chunk.available && chunk.available + size > 0) {
    // A longer sound: the data chunk filled up with its own bytes (or the
    // whole input when it has none), as far as it claims.
    const std::string pattern = chunk.available ? bytes.substr(size_t(chunk.start)) : bytes;
    const size_t want = size_t(std::min<uint64_t>(chunk.claimed, kLongest));
    for (size_t i = 0; bytes.size() - size_t(chunk.start) < want; ++i)
      bytes += pattern[i % pattern.size()];
  }
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size = bytes.size();
  chunk = FindData(data, size);
  fuzzsupport::ReplaceFileWith(folder + "/sound.wav", bytes);

  const Played file = PlayFrom(folder + "/file", fast, shorten, true, data, size);
  const Played image = PlayFrom(folder + "/image", fast, shorten, false, data, size);

  if (!chunk.found) {
    if (file.result != -1 || image.result != -1) std::abort();
  } else if (chunk.available == 0) {
    // Nothing to play: the file is done before the format is looked at.
    if (file.result != 0 || (image.result != 0 && image.result != kBadFormat)) std::abort();
  } else if (file.result != image.result || (file.result != 0 && file.result != kBadFormat)) {
    std::abort();
  }
  if (file.result != 0 && !file.blocks.empty()) std::abort();
  // Up to one block of sound both split the same way.
  if (chunk.available <= 60000 && file.blocks != image.blocks) std::abort();
  if (chunk.available > 0 && file.result == 0 && !shorten) {
    const std::string sound = bytes.substr(size_t(chunk.start), size_t(chunk.available));
    CheckBlocks(file.blocks, sound, chunk, true);
    CheckBlocks(image.blocks, sound, chunk, false);
  }
  if (speech::PlayWaveFile(folder + "/missing.wav") != -1) std::abort();
  return 0;
}

// What the mbrola program writes back: the MBROLA calls drive a stand-in
// program (fake_mbrola, built beside this target) that answers each flush
// with bytes from the input on standard output and standard error, may
// answer twice, end without answering, pause, or speak before it is asked.
// Whatever it writes, no call may crash, hang, or leave a process or a
// descriptor behind. Samples must come out in the order the program wrote
// them, as 16-bit little-endian words, and in the other output types as
// those samples converted (checked by decoding the G.711 bytes back). A
// reset may start the program again from the top of its script: the order
// is only checked up to the first one.
//
// Input: records of a tag byte, a length byte and that many bytes:
//   tag % 8 = 0: bytes for the program's standard output in its next step
//             1: bytes for its standard error in its next step
//             2, 3, 4: the step ends with one answer, two answers, or the
//                program's end; the first byte: bit 0 the step runs at once
//                (only before the first flush), bits 1-2 a pause in ms
//             5: write_MBR with the bytes (up to a NUL)
//             6: flush_MBR
//             7: a read: first byte bits 0-1 the output type, bit 2
//                reset_MBR instead, bit 3 switches setNoError_MBR; second
//                byte the samples wanted / 4
// The first input byte chooses init_MBR or init_rename_MBR (bit 0), the
// volume ratio (bit 1) and setNoError_MBR (bit 2).
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "synth/mbrola.h"

namespace {

using namespace synth;

const char kMarker[] = "ecoterm_sync";

struct Step {
  uint8_t flags = 0;  // as fake_mbrola reads them
  std::string out, err;
};

struct Op {
  int kind;  // 5 write, 6 flush, 7 read/reset
  std::string bytes;
};

struct Plan {
  uint8_t setup = 0;
  std::vector<Step> steps;
  std::vector<Op> ops;
};

Plan Take(const uint8_t* data, size_t size) {
  Plan plan;
  size_t pos = 0;
  if (size > 0) plan.setup = data[pos++];
  Step current;
  bool flushed = false;  // a step answered a flush: no more steps at once
  auto endStep = [&](int end, uint8_t option) {
    current.flags = uint8_t(end | ((option & 6) << 3));
    if ((option & 1) && !flushed) current.flags |= 4;
    else flushed = true;
    plan.steps.push_back(std::move(current));
    current = Step();
  };
  while (pos + 1 < size) {
    const int tag = data[pos] % 8;
    const size_t length = std::min<size_t>(data[pos + 1], size - pos - 2);
    std::string bytes(reinterpret_cast<const char*>(data + pos + 2), length);
    pos += 2 + length;
    const uint8_t option = bytes.empty() ? 0 : uint8_t(bytes[0]);
    switch (tag) {
      case 0: current.out += bytes; break;
      case 1: current.err += bytes; break;
      case 2: endStep(0, option); break;
      case 3: endStep(1, option); break;
      case 4: endStep(2, option); break;
      default: plan.ops.push_back({tag, bytes}); break;
    }
  }
  if (!current.out.empty() || !current.err.empty()) endStep(0, 0);
  return plan;
}

std::string Script(const Plan& plan) {
  std::string s;
  auto piece = [&s](const std::string& bytes) {
    const uint32_t n = uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i) s += char(n >> (8 * i));
    s += bytes;
  };
  for (const Step& step : plan.steps) {
    s += char(step.flags);
    piece(step.out);
    piece(step.err);
  }
  return s;
}

// G.711 decoding, to check the encoders by what they give back.
int UlawToLinear(uint8_t u) {
  u = uint8_t(~u);
  const int exponent = (u >> 4) & 7, mantissa = u & 0x0F;
  const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
  return (u & 0x80) ? -magnitude : magnitude;
}

int AlawToLinear(uint8_t a) {
  a ^= 0x55;
  const int segment = (a >> 4) & 7;
  int t = (a & 0x0F) << 4;
  if (segment == 0) {
    t += 8;
  } else {
    t += 0x108;
    t <<= segment - 1;
  }
  return (a & 0x80) ? t : -t;
}

// Half a quantisation step of the code's segment, where decoding lands.
int UlawError(uint8_t u) { return 4 << ((uint8_t(~u) >> 4) & 7); }
int AlawError(uint8_t a) {
  const int segment = ((a ^ 0x55) >> 4) & 7;
  return segment == 0 ? 8 : 4 << segment;
}

// One read: the samples it gave, in its type.
struct Read {
  MbrolaAudioType type;
  int count;
  std::vector<uint8_t> bytes;  // count * 2 for kMbrLin16, else count
};

// Whether the reads are the samples of `stream` from `offset` on.
bool ReadsMatch(const std::vector<Read>& reads, const std::string& stream, size_t offset) {
  size_t pos = offset;
  for (const Read& r : reads) {
    for (int i = 0; i < r.count; ++i) {
      if (pos + 2 > stream.size()) return false;
      const int sample = int16_t(uint16_t(uint8_t(stream[pos]) | uint8_t(stream[pos + 1]) << 8));
      pos += 2;
      switch (r.type) {
        case kMbrLin16:
          if (r.bytes[2 * i] != uint8_t(stream[pos - 2]) || r.bytes[2 * i + 1] != uint8_t(stream[pos - 1]))
            return false;
          break;
        case kMbrLin8:
          if (r.bytes[i] != uint8_t((sample >> 8) + 128)) return false;
          break;
        case kMbrUlaw: {
          const int clipped = std::clamp(sample, -32635, 32635);
          if (std::abs(UlawToLinear(r.bytes[i]) - clipped) > UlawError(r.bytes[i])) return false;
          break;
        }
        case kMbrAlaw:
          if (std::abs(AlawToLinear(r.bytes[i]) - sample) > AlawError(r.bytes[i]) + 1) return false;
          break;
      }
    }
  }
  return true;
}

Read DoRead(MbrolaAudioType type, int wanted) {
  Read r{type, 0, {}};
  if (type == kMbrLin16 && wanted % 3 == 0) {
    std::vector<short> samples(size_t(wanted) + 1, short(0x5A5A));
    r.count = read_MBR(samples.data(), wanted);
    if (r.count < 0 || r.count > wanted || samples[size_t(wanted)] != short(0x5A5A)) std::abort();
    for (int i = 0; i < r.count; ++i) {
      r.bytes.push_back(uint8_t(uint16_t(samples[size_t(i)])));
      r.bytes.push_back(uint8_t(uint16_t(samples[size_t(i)]) >> 8));
    }
    return r;
  }
  const size_t width = type == kMbrLin16 ? 2 : 1;
  // One guard byte past what may be written.
  std::vector<uint8_t> buffer(size_t(wanted) * width + 1, 0xA5);
  r.count = readtype_MBR(buffer.data(), wanted, type);
  if (r.count < 0 || r.count > wanted || buffer.back() != 0xA5) std::abort();
  r.bytes.assign(buffer.begin(), buffer.begin() + ptrdiff_t(size_t(r.count) * width));
  return r;
}

void CheckError() {
  const int code = lastError_MBR();
  if (code < kMbrOk || code > kMbrTimeout) std::abort();
  const int length = lastErrorStr_MBR(nullptr, 0);
  std::vector<char> full(size_t(length) + 1, 'x');
  if (lastErrorStr_MBR(full.data(), length + 1) != length || full[size_t(length)] != '\0') std::abort();
  // Lines are split on line ends: no message holds one.
  if (std::memchr(full.data(), '\n', size_t(length))) std::abort();
  char small[5];
  std::memset(small, 'x', sizeof small);
  const int cut = lastErrorStr_MBR(small, 4);
  if (cut != std::min(length, 3) || small[cut] != '\0' || small[4] != 'x' ||
      std::memcmp(small, full.data(), size_t(cut)) != 0)
    std::abort();
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Whether a fake_mbrola started here still runs, or ended and was never
// waited for. Other children (the sanitizers' symbolizer) do not count.
bool ProgramLeft() {
  siginfo_t ended{};
  if (waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0) return true;
  const std::string self = std::to_string(getpid());
  const std::string children = fuzzsupport::FileContent("/proc/" + self + "/task/" + self + "/children");
  size_t pos = 0;
  while (pos < children.size()) {
    size_t end = children.find(' ', pos);
    if (end == std::string::npos) end = children.size();
    const std::string pid = children.substr(pos, end - pos);
    pos = end + 1;
    if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;
    const std::string command = fuzzsupport::FileContent("/proc/" + pid + "/cmdline");
    if (command.compare(0, std::strlen(FAKE_MBROLA), FAKE_MBROLA) == 0) return true;
  }
  return false;
}

std::string scriptPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  scriptPath = fuzzsupport::ScratchFolder("mbrola-output") + "/script";
  SetMbrolaProgram(FAKE_MBROLA);
  if (FindMbrolaProgram().empty()) {
    std::fprintf(stderr, "mbrola_output_fuzz: %s cannot be run\n", FAKE_MBROLA);
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int descriptors = OpenDescriptors();
  const Plan plan = Take(data, size);
  fuzzsupport::ReplaceFileWith(scriptPath, Script(plan));

  // The model: everything the program writes on standard output, in order,
  // and where each step's output ends in it.
  std::string stream;
  std::vector<size_t> stepEnds;
  bool clean = true;  // no sync report but the program's own answers
  bool twice = false;
  size_t firstAnswer = std::string::npos;  // the step that answers the start
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& s = plan.steps[i];
    stream += s.out;
    stepEnds.push_back(stream.size());
    // A report in its own bytes, or one nobody asked for, may end a flush
    // before the samples of its step are there.
    if (s.err.find(kMarker) != std::string::npos || ((s.flags & 4) && (s.flags & 3) == 1))
      clean = false;
    if ((s.flags & 3) == 1) twice = true;
    if (firstAnswer == std::string::npos && !(s.flags & 4)) firstAnswer = i;
  }
  for (const Op& op : plan.ops)
    if (op.kind == 5 && op.bytes.find(kMarker) != std::string::npos) clean = false;

  setNoError_MBR((plan.setup & 4) ? 0 : 1);
  setFreq_MBR(16000);
  setVolumeRatio_MBR((plan.setup & 2) ? 1.5f : 1.0f);
  const int started = (plan.setup & 1) ? init_rename_MBR(scriptPath.c_str(), "a A", "b B")
                                       : init_MBR(scriptPath.c_str());
  if (started != 0 && started != -1) std::abort();
  CheckError();
  char info[512];
  getDatabaseInfo_MBR(info, sizeof info, 0);
  if (started == 0 && scriptPath != info) std::abort();

  std::vector<Read> reads;
  bool model = true;  // no reset yet: the program ran once, from the start
  for (const Op& op : plan.ops) {
    if (op.kind == 5) {
      const std::string text(op.bytes.c_str());
      const int taken = write_MBR(text.c_str());
      if (taken != -1 && taken != int(text.size())) std::abort();
    } else if (op.kind == 6) {
      const int flushed = flush_MBR();
      if (flushed != 0 && flushed != -1) std::abort();
    } else {
      const uint8_t how = op.bytes.empty() ? 0 : uint8_t(op.bytes[0]);
      const int wanted = op.bytes.size() < 2 ? 1 : 4 * uint8_t(op.bytes[1]);
      if (how & 8) setNoError_MBR(!getNoError_MBR());
      if (how & 4) {
        model = false;
        if (reset_MBR() == 0 && lastError_MBR() != kMbrOk) std::abort();
      } else {
        reads.push_back(DoRead(MbrolaAudioType(how & 3), wanted));
      }
    }
    CheckError();
  }
  const bool lastFlush = flush_MBR() == 0;
  CheckError();
  // Everything ready, in 16-bit samples.
  for (;;) {
    reads.push_back(DoRead(kMbrLin16, 64));
    if (reads.back().count == 0) break;
  }

  if (model && clean) {
    // Starting drops what came up to the first answer (after the script,
    // answers add nothing); a start that failed dropped nothing.
    const size_t offset = started != 0                       ? 0
                          : firstAnswer != std::string::npos ? stepEnds[firstAnswer]
                                                             : stream.size();
    if (!ReadsMatch(reads, stream, offset)) std::abort();
    // After a flush answered once, all of it is there: the reads end where
    // a step ended (but for an odd byte).
    if (started == 0 && lastFlush && !twice) {
      size_t end = offset;
      for (const Read& r : reads) end += 2 * size_t(r.count);
      bool atStepEnd = end == 0;
      for (size_t e : stepEnds) atStepEnd = atStepEnd || e == end || e == end + 1;
      if (!atStepEnd) std::abort();
    }
  }

  MbrolaPhone* phone = init_Phone("a", 80);
  appendf0_Phone(phone, 50, 120);
  reset_Phone(phone);
  close_Phone(phone);

  close_MBR();
  // Closed: nothing runs, nothing is left to read.
  if (write_MBR("a 50\n") != -1 || flush_MBR() != -1 || lastError_MBR() != kMbrNoSynthesizer)
    std::abort();
  short rest[4];
  if (read_MBR(rest, 4) != 0) std::abort();
  // No program left running or unwaited for, no descriptor left open.
  if (ProgramLeft()) std::abort();
  if (OpenDescriptors() != descriptors) std::abort();
  return 0;
}

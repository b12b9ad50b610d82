// The MBROLA synthesizer's library calls, provided by driving the `mbrola`
// program over pipes: phoneme lines go to its standard input, raw 16-bit
// samples come back on its standard output, and its flush command "#" makes
// the samples of everything written so far readable.
#pragma once

#include <cstdint>
#include <string>

namespace synth {

// Output types of readtype_MBR.
enum MbrolaAudioType { kMbrLin16 = 0, kMbrLin8 = 1, kMbrUlaw = 2, kMbrAlaw = 3 };

// A phoneme with pitch points (the library's Phone object).
struct MbrolaPhone;
// The library's optional input parser; the program parses its own input, so a
// parser handed over is recorded and not used.
struct MbrolaParser;

// Nonzero error codes of lastError_MBR.
enum MbrolaError {
  kMbrOk = 0,
  kMbrRefusedLine = 1,     // a line outside MBROLA's input syntax; not sent
  kMbrNoSynthesizer = 2,   // not initialised, or the program stopped
  kMbrUnknownDiphone = 3,  // only reported while setNoError_MBR(0)
  kMbrTimeout = 4,         // the program did not answer a flush
};

// The 23 entry points, by the library's names.
// Negative when the program cannot be started or the database cannot be
// loaded (missing file, or the program refused it). dbaseName is a path.
int init_MBR(const char* dbaseName);
// rename and clone: "a A b B ..." lists as for mbrola -R and -C (may be null).
int init_rename_MBR(const char* dbaseName, const char* rename, const char* clone);
// One or more lines ending in "\n" ("\r\n" accepted); a trailing piece
// without a line end waits for the next call. A line MBROLA would refuse is
// not sent and sets lastError. Returns the bytes taken, -1 on error.
int write_MBR(const char* buffer);
// Makes the samples of everything written so far readable; waits (in poll)
// until the program has produced them. 0, or -1 on error.
int flush_MBR();
// Up to wanted 16-bit samples that are ready now; never waits. 0 when none.
int read_MBR(short* buffer, int wanted);
int readtype_MBR(void* buffer, int wanted, MbrolaAudioType type);
void close_MBR();
// Drops pending input and samples, clears lastError; restarts the program
// when it stopped. 0, or -1 when it cannot be restarted.
int reset_MBR();
int lastError_MBR();
// Copies the last error's text (zero-terminated, cut to size); its length.
int lastErrorStr_MBR(char* buffer, int size);
// 1: an unknown diphone is replaced by silence (as mbrola -e); 0: it also
// sets lastError. The program always runs with -e so that it survives.
void setNoError_MBR(int noError);
int getNoError_MBR();
// The sample rate reported for the output (the voice's own, 16000 for br4);
// the program always produces the voice's rate, so a value set is recorded.
void setFreq_MBR(int freq);
int getFreq_MBR();
// Volume ratio (mbrola -v), applied from the next restart of the program.
void setVolumeRatio_MBR(float ratio);
float getVolumeRatio_MBR();
int getVersion_MBR(char* buffer, int size);
// index 0: the database path; other indexes give "".
int getDatabaseInfo_MBR(char* buffer, int size, int index);
void setParser_MBR(MbrolaParser* parser);
MbrolaPhone* init_Phone(const char* name, float length);
void reset_Phone(MbrolaPhone* phone);
void close_Phone(MbrolaPhone* phone);
void appendf0_Phone(MbrolaPhone* phone, float position, float freq);

// The 23 entry points as a table, as the engine binds them.
struct MbrolaLibrary {
  decltype(&::synth::init_MBR) init_MBR = nullptr;
  decltype(&::synth::init_rename_MBR) init_rename_MBR = nullptr;
  decltype(&::synth::write_MBR) write_MBR = nullptr;
  decltype(&::synth::flush_MBR) flush_MBR = nullptr;
  decltype(&::synth::read_MBR) read_MBR = nullptr;
  decltype(&::synth::readtype_MBR) readtype_MBR = nullptr;
  decltype(&::synth::close_MBR) close_MBR = nullptr;
  decltype(&::synth::reset_MBR) reset_MBR = nullptr;
  decltype(&::synth::lastError_MBR) lastError_MBR = nullptr;
  decltype(&::synth::lastErrorStr_MBR) lastErrorStr_MBR = nullptr;
  decltype(&::synth::setNoError_MBR) setNoError_MBR = nullptr;
  decltype(&::synth::getNoError_MBR) getNoError_MBR = nullptr;
  decltype(&::synth::setFreq_MBR) setFreq_MBR = nullptr;
  decltype(&::synth::getFreq_MBR) getFreq_MBR = nullptr;
  decltype(&::synth::setVolumeRatio_MBR) setVolumeRatio_MBR = nullptr;
  decltype(&::synth::getVolumeRatio_MBR) getVolumeRatio_MBR = nullptr;
  decltype(&::synth::getVersion_MBR) getVersion_MBR = nullptr;
  decltype(&::synth::getDatabaseInfo_MBR) getDatabaseInfo_MBR = nullptr;
  decltype(&::synth::setParser_MBR) setParser_MBR = nullptr;
  decltype(&::synth::init_Phone) init_Phone = nullptr;
  decltype(&::synth::reset_Phone) reset_Phone = nullptr;
  decltype(&::synth::close_Phone) close_Phone = nullptr;
  decltype(&::synth::appendf0_Phone) appendf0_Phone = nullptr;
  bool Complete() const;  // all 23 present
};

// "Loading the library": the table filled when the mbrola program can be
// found (a name looked up on PATH, or a path); false, and an empty table,
// when it cannot.
bool LoadMbrolaLibrary(MbrolaLibrary& library);
void UnloadMbrolaLibrary(MbrolaLibrary& library);

// How long the program may go without answering a flush (no sample and no
// message) before it is taken for stopped: lastError kMbrTimeout. 20 s
// unless set.
void SetMbrolaAnswerLimit(int ms);
// How many times the program was taken for stopped that way (a reset that
// restarts it does not clear this count, unlike lastError).
int MbrolaTimeouts();

// The program to run: "mbrola" unless set (tests point it elsewhere).
void SetMbrolaProgram(const std::string& program);
std::string MbrolaProgram();
// The program's full path, "" when it cannot be found or run.
std::string FindMbrolaProgram();

// The database path for a MBROLA_DB setting: a value holding "/" is a path,
// a bare name NAME means /usr/share/mbrola/NAME/NAME; "" means br4.
std::string MbrolaDatabasePath(const std::string& setting);

}  // namespace synth

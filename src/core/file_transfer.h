// Sending a text file to the host as typed lines (ALT F2), capturing what
// the host sends into a file (ALT F3), and writing the history of received
// bytes to a file opened in the editor (Ctrl+ALT+F3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

// ALT F2: asks for a file and sends its lines to the host, each ended by CR
// (CR LF with ENTERGERACRLF), honouring the host's XOFF/XON; Escape stops
// it before the next line.
void TransmitFile();

// ALT F3: asks for a capture file and the speech mode to use meanwhile;
// from then on every host byte is appended to the file (CaptureByte).
void StartCapture();
// ALT F3 while capturing: closes the file and gives the speech mode back.
void StopCapture();
// Appends one host byte to the running capture and flushes it, so that the
// file is complete at any moment. A failed write (a full disk) ends the
// capture with "Erro de gravacao" instead of failing at every byte.
void CaptureByte(uint8_t byte);
// Ends a running capture without a word (a terminal reset, the end of the
// loop): the file is closed and the speech mode given back.
void EndCapture();

// Ctrl+ALT+F3: writes the history ring to the dump file and opens it with
// the editor.
void DumpHistory();

// The dump file a setting names: empty means "ecoterm.$$$"; a relative name
// (and one left relative by dropping a DOS drive such as "c:") lies in the
// settings folder; backslashes become slashes.
std::string DumpFilePath(const std::string& setting, const std::string& settingsFolder);

// The lines of a file being transmitted, read as raw bytes from a
// descriptor: a line ends at LF, a CR just before the LF is dropped, any
// other byte (a lone CR, NUL, bytes above 127) is kept, and a last line
// without LF counts as a line.
class TransmitLines {
 public:
  explicit TransmitLines(int fd) : fd_(fd) {}
  // The next line without its end; false at the end of the file or on a
  // read error (error() then tells which).
  bool Next(std::string& line);
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  bool ended_ = false;
  char buffer_[8192];
  size_t start_ = 0, count_ = 0;
};

}  // namespace core

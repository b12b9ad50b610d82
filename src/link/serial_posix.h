// The serial line on termios: port specifications, mode strings, and the
// serial side of every link operation (hostlink::IsSerialSpec,
// OpenSerialLink and OpenSerialPort are in host_link.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hostlink {

// Line settings as a mode string gives them.
struct SerialMode {
  long baud = 9600;
  int dataBits = 8;
  int parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  int stopBits = 0;  // 0 one, 1 one and a half, 2 two
};

// Parses "COM2:9600,N,8,1" (baud, parity, data, stop, retry; the "COMn:"
// prefix optional; 11, 15, 30, 60, 12, 24, 48, 96 and 19 stand for 110 ...
// 19200) or "COM2: baud=9600 parity=N data=8 stop=1" (also to=, xon=,
// odsr=, octs=, dtr=, rts=, idsr=). Fields left out keep the values mode
// already holds. False, with mode unchanged, when the text is refused.
bool ParseModeString(std::string_view text, SerialMode& mode);

// The device for COMn: QUIRVA.INI [ECOTERM] COMn when set, else
// /dev/ttyS(n-1).
std::string SerialDevicePath(int port);

namespace serial {

// Opens COMn with the line settings (see hostlink::OpenSerialPort for the
// results); the port is closed first.
int Open(int port, long baud, int dataBits, int parity, int stopBits);
bool IsOpen();
int Descriptor();
// Bytes waiting in the driver (the console's events are pumped first).
bool ByteAvailable();
// Waits for one byte with the console's events pumped; false when no port
// is open.
bool ReadByte(uint8_t& byte);
// Each byte is one write.
void Write(std::string_view bytes);
// Holds the line in the break state for 100 ms.
void SendBreak();
void Close();

}  // namespace serial
}  // namespace hostlink

// Telnet command bytes as readable strings, for the link's test tables.
#pragma once

#include <string>

namespace testsupport {

const std::string IAC = "\xFF";
const std::string DO = IAC + "\xFD";
const std::string DONT = IAC + "\xFE";
const std::string WILL = IAC + "\xFB";
const std::string WONT = IAC + "\xFC";
const std::string SB = IAC + "\xFA";
const std::string SE = IAC + "\xF0";
inline std::string B(int byte) { return std::string(1, char(byte)); }

}  // namespace testsupport

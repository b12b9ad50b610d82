// A host program for paste tests: it echoes every byte at once (an answer
// to each pasted line), keeps what it got in a file and, once it has the
// bytes it expects, notes the seconds from the first to the last and says
// "recebido".
#pragma once

#include <sys/stat.h>

#include <string>

#include "support/test_support.h"

namespace testsupport {

// Writes the host program to dir/echo_host.sh and returns its path. With
// raw set, it first puts its terminal (telnetd's) in raw mode, so that CR
// and LF arrive as sent. It received what is in dir/got, and took dir/took
// seconds.
inline std::string WriteEchoHost(const TempDir& dir, size_t expected, bool raw) {
  WriteFile(dir / "echo_host.pl",
            "$| = 1;\n"
            "open(my $got, '>', '" + dir / "got" + "') or die;\n"
            "my ($n, $first, $last) = (0);\n"
            "while ($n < " + std::to_string(expected) + " && sysread(STDIN, my $c, 100)) {\n"
            "  $first //= time; $last = time;\n"
            "  syswrite($got, $c); syswrite(STDOUT, $c); $n += length $c;\n"
            "}\n"
            "open(my $took, '>', '" + dir / "took" + "'); print $took $last - $first; close $took;\n"
            "print \"\\r\\nrecebido\\r\\n\";\n"
            // Stays until the program hangs up, or 3 s: a program that
            // waits for the host to hang up first is held no longer.
            "$SIG{ALRM} = sub { exit 0 }; alarm 3;\n"
            "1 while sysread(STDIN, my $c, 100);\n");
  const std::string path = dir / "echo_host.sh";
  WriteFile(path, std::string("#!/bin/sh\n") + (raw ? "stty raw -echo\n" : "") +
                      "printf '\\033[2J\\033[Hpronto\\r\\n'\nexec perl '" + dir / "echo_host.pl" +
                      "'\n");
  chmod(path.c_str(), 0755);
  return path;
}

}  // namespace testsupport

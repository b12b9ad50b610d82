// The host list of a large settings file: listing 100000 sections and
// reading a key of the last one 50 times, through the INI cache.
//   ini_bench [ROUNDS]   (default 5; prints the median and the worst)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/ini.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string dir = std::filesystem::temp_directory_path() / ("ini_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/t.ini";
  std::vector<double> ms;
  for (int round = 0; round < rounds; ++round) {
    {
      // A new file each round, so that the cache reads it again.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      for (int i = 0; i < 100000; ++i) out << "[host" << i << "]\nNOMECOMPUT=h" << i << "\n";
      out << "[round" << round << "]\n";
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> names = ini::SectionNames(file);
    for (int i = 0; i < 50; ++i)
      if (ini::ReadKey(file, "HOST99999", "nomecomput", "") != "h99999") return 1;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (names.size() != 100001) return 1;
  }
  std::filesystem::remove_all(dir);
  std::sort(ms.begin(), ms.end());
  std::printf("100000 sections listed, a key read 50 times: median %.1f ms, worst %.1f ms (%d rounds)\n",
              ms[ms.size() / 2], ms.back(), rounds);
  return 0;
}

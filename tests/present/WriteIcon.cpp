// Writes the program's icon file from the shared picture: `write_icon win32/Telvaro.ico`.
// IconTest checks that the committed file is what this writes.
#include <cstdio>
#include <fstream>

#include "present/Icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.ico\n", argv[0]);
    return 2;
  }
  const std::vector<std::uint8_t> bytes = telvaro::IconFileBytes();
  std::ofstream file(argv[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return file ? 0 : 1;
}

// qtn: the headless runner.
#include <cstdio>
#include <cstring>
#include <string>

namespace {
void PrintHelp() {
  std::printf(
      "qtn - headless runner of the QuorvaneTornado plug-in\n"
      "\n"
      "usage:\n"
      "  qtn --help        this text\n"
      "  qtn demo OUT      build the demo scene and run it, writing files to OUT\n");
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintHelp();
    return argc < 2 ? 1 : 0;
  }
  std::fprintf(stderr, "qtn: unknown command \"%s\" (see qtn --help)\n", argv[1]);
  return 2;
}

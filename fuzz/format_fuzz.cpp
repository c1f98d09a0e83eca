// The type-checked formatter with a format and arguments that come from outside (texts of the
// server's, numbers of any size).
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t kinds = input.byte();
  const auto [format, rest] = input.split();
  // Up to four arguments of kinds the first byte picks, cut from the rest of the input.
  std::vector<tavi::FormatArg> args;
  std::vector<std::string> texts;
  texts.reserve(4);
  std::string_view left = rest;
  for (int i = 0; i < 4; ++i) {
    const size_t take = std::min<size_t>(left.size(), 8);
    const std::string_view piece = left.substr(0, take);
    left.remove_prefix(take);
    long long number = 0;
    for (char c : piece) number = static_cast<long long>(static_cast<unsigned long long>(number) << 8 | static_cast<unsigned char>(c));
    switch ((kinds >> (2 * i)) & 3) {
      case 0: texts.emplace_back(piece); args.emplace_back(std::string_view(texts.back())); break;
      case 1: args.emplace_back(number); break;
      case 2: args.emplace_back(static_cast<unsigned long long>(number)); break;
      case 3: {
        double real = 0;
        std::memcpy(&real, &number, sizeof real);
        args.emplace_back(real);
        break;
      }
    }
  }
  (void)tavi::formatArgs(format, args.data(), args.size());  // surviving the call is the check
  return 0;
}

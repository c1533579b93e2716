// Runs a fuzz target without libFuzzer, for the test suite: every file of the seed corpus
// folders given on the command line, then inputs generated and mutated from them with a
// fixed seed until the time budget is spent. A crash or a sanitizer report fails the test.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Loads the seed files into memory, runs each one and an empty input, then keeps changing one
// working input and running it until the deadline. The target's return value is ignored: a failure
// shows only by ending the process, so reaching the final message means that none occurred. The
// seed fixes the random sequence, but the time budget decides how much of it is used.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

void run(const Bytes& input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

// Applies one to four random edits, one after another, so a later edit sees the result of the
// earlier ones. The edits that index into the input skip an empty one, since a remainder by zero
// is undefined.
Bytes mutate(Bytes input, std::mt19937_64& random, const std::vector<Bytes>& corpus) {
  std::uniform_int_distribution<int> pick(0, 7);
  int steps = 1 + static_cast<int>(random() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (pick(random)) {
      case 0:  // flip a byte
        if (!input.empty()) input[random() % input.size()] = static_cast<uint8_t>(random());
        break;
      case 1:  // insert a random byte
        // The remainder is by size + 1 so that the end is a possible position too: three bytes
        // give positions 0 to 3.
        input.insert(input.begin() + static_cast<long>(input.empty() ? 0 : random() % (input.size() + 1)),
                     static_cast<uint8_t>(random()));
        break;
      case 2:  // erase a span
        if (!input.empty()) {
          size_t at = random() % input.size();
          // Cut to what is left after the start: at position 7 of 10 bytes, a drawn length of 12
          // becomes 3.
          size_t length = std::min<size_t>(input.size() - at, 1 + random() % 16);
          input.erase(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + length));
        }
        break;
      case 3:  // duplicate a span
        if (!input.empty() && input.size() < 1 << 20) {
          size_t at = random() % input.size();
          size_t length = std::min<size_t>(input.size() - at, 1 + random() % 64);
          // Copied first, because a vector may not insert a range of its own elements. The splice
          // below needs no copy, as its source is a separate vector.
          Bytes span(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + length));
          input.insert(input.begin() + static_cast<long>(at), span.begin(), span.end());
        }
        break;
      case 4:  // splice in part of another corpus entry
        if (!corpus.empty()) {
          const Bytes& other = corpus[random() % corpus.size()];
          if (!other.empty()) {
            size_t at = random() % other.size();
            size_t length = std::min<size_t>(other.size() - at, 1 + random() % 64);
            size_t where = input.empty() ? 0 : random() % (input.size() + 1);
            input.insert(input.begin() + static_cast<long>(where), other.begin() + static_cast<long>(at),
                         other.begin() + static_cast<long>(at + length));
          }
        }
        break;
      case 5: {  // an interesting byte
        static constexpr uint8_t kInteresting[] = {0, 0xFF, 0x7F, 0x80, 0xC0, 0xE0, 0xF0, '\n', '[', ']',
                                                   '(', ')', '`', '$', '*', '#', '|', '\\', '%', '/'};
        uint8_t byte = kInteresting[random() % sizeof kInteresting];
        if (input.empty()) input.push_back(byte);
        else input[random() % input.size()] = byte;
        break;
      }
      case 6:  // truncate
        // The new length is below the old one, so at least one byte goes and the input may end up
        // empty.
        if (!input.empty()) input.resize(random() % input.size());
        break;
      default: {  // fresh random bytes
        Bytes fresh(random() % 256);
        for (auto& b : fresh) b = static_cast<uint8_t>(random());
        input.insert(input.end(), fresh.begin(), fresh.end());
        break;
      }
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  std::vector<Bytes> corpus;
  for (int i = 1; i < argc; ++i) {
    // The prefix is 10 characters long, so the number starts at offset 10. Text that is not a
    // number gives 0, and then only the seeds and the empty input run.
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
      seconds = std::atof(argv[i] + 10);
      continue;
    }
    std::filesystem::path folder(argv[i]);
    std::error_code ignored;
    // Arguments that are not folders are passed over, so the driver also works with no corpus at
    // all.
    if (!std::filesystem::is_directory(folder, ignored)) continue;
    for (const auto& file : std::filesystem::directory_iterator(folder, ignored)) {
      std::ifstream in(file.path(), std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (const auto& input : corpus) run(input);
  run({});

  std::mt19937_64 random(0x5eed);
  // Checked only between inputs, so a slow input can run past it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = corpus.size() + 1;
  Bytes current;
  while (std::chrono::steady_clock::now() < deadline) {
    // About one round in four restarts from a seed; the others build on the previous result, so
    // changes pile up. Without a corpus, everything grows from the empty input.
    if (!corpus.empty() && random() % 4 == 0) current = corpus[random() % corpus.size()];
    current = mutate(std::move(current), random, corpus);
    // Cutting from above 1 MiB down to 64 KiB, not just to the limit, keeps the following rounds
    // from staying near the largest size.
    if (current.size() > (1 << 20)) current.resize(1 << 16);
    run(current);
    ++runs;
  }
  std::printf("%zu inputs, no failure\n", runs);
  return 0;
}

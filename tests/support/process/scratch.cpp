// scratch.cpp - scratch folders and whole files for the tests, on POSIX and
// on Windows.
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "files/pnm.h"
#include "process/process.h"

namespace testproc {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string &prefix) {
#if defined(_WIN32)
    // No mkdtemp: a random name, until a folder of that name can be made.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(0, int(sizeof kLetters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + "-";
        for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
        std::error_code error;
        if (fs::create_directory(fs::temp_directory_path() / name, error)) {
            path_ = fs::temp_directory_path() / name;
            return;
        }
    }
    throw std::runtime_error("no scratch folder can be made");
#else
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ScratchDir::Put(const std::string &name, const Bytes &bytes) const {
    const std::string path = File(name);
    WriteFile(path, bytes);
    return path;
}

std::string ScratchDir::Put(const std::string &name, std::string_view text) const {
    return Put(name, Bytes(text.begin(), text.end()));
}

Bytes ReadFile(const std::string &path) { return ilbmtest::ReadFileBytes(path); }

std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const Bytes &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string &path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

}  // namespace testproc
